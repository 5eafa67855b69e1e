// The skin library the program binds at start-up. It offers no skinning entry on purpose,
// so the program reports the missing skin and starts plain.

extern "C" __attribute__((visibility("default"))) void Facet() {}
