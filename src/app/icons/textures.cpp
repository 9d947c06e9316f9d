/*
 * Creates and frees toolkit textures, each call going to the replaceable backend's function if
 * that is set and to GL otherwise; swap backends only while no texture is alive, since each must
 * be freed by its maker's counterpart.
 */
#include "app/icons/textures.hpp"

#include <cstdint>

#include "app/gl_calls.hpp"

namespace varnwick {
namespace {

TextureBackend& backend() {
    static TextureBackend b;
    return b;
}

}  // namespace

void set_texture_backend(TextureBackend b) { backend() = std::move(b); }

ImTextureID texture_create(const std::uint8_t* rgba, unsigned side) {
    if (backend().create) return backend().create(rgba, side);
    const unsigned name = gl_texture_upload(rgba, side, side);
    // Name 0 becomes the null id, which texture_destroy ignores.
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(name));
}

void texture_destroy(ImTextureID texture) {
    if (texture == nullptr) return;
    if (backend().destroy) {
        backend().destroy(texture);
        return;
    }
    gl_texture_delete(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(texture)));
}

}  // namespace varnwick
