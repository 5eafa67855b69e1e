# Layers: each source folder is a static library that sees only its own headers and those of the
# folders below it. A folder's include path is a view under build/layers/<folder>/ holding links
# to exactly those folders, so an include that runs the wrong way is a missing file and fails the
# build.

# Makes build/layers/<name>/ with a link to each folder given.
function(warden_include_view name)
    set(view ${CMAKE_BINARY_DIR}/layers/${name})
    file(REMOVE_RECURSE ${view})
    file(MAKE_DIRECTORY ${view})
    foreach(folder ${ARGN})
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
    endforeach()
endfunction()

# warden_layer(<folder> SEES <folders below> LINKS <libraries>)
# Builds warden_<folder> from the folder's sources; it links the warden_ library of every folder
# it sees, and nothing above it.
function(warden_layer folder)
    cmake_parse_arguments(LAYER "" "" "SEES;LINKS;EXCLUDE" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h)
    foreach(excluded ${LAYER_EXCLUDE})
        list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${folder}/${excluded})
    endforeach()
    warden_include_view(${folder} ${folder} ${LAYER_SEES})
    add_library(warden_${folder} STATIC ${sources})
    target_include_directories(warden_${folder} PRIVATE ${CMAKE_BINARY_DIR}/layers/${folder})
    set(lower)
    foreach(seen ${LAYER_SEES})
        if(TARGET warden_${seen})
            list(APPEND lower warden_${seen})
        endif()
    endforeach()
    target_link_libraries(warden_${folder} PUBLIC ${lower} ${LAYER_LINKS})
endfunction()
