// The resource data itself is generated from warden.qrc; this unit only gives the library a body.
namespace warden_resources {
int Anchor() {
    return 0;
}
}  // namespace warden_resources
