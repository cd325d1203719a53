// The App library is made of the layer libraries linked whole; this unit gives it a home.
namespace ov {
const char* appLibraryName() { return "App"; }
}  // namespace ov
