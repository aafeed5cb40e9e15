// Replaced as the engine grows.
namespace tandrel {
int captureLinkAnchor() { return 0; }
} // namespace tandrel
