// SDL reports what went wrong through SDL_GetError(); the platform layer
// turns that into the one line the user sees.
#pragma once

#include <SDL.h>

#include <string>
#include <string_view>

namespace todo {

inline std::string sdl_error(std::string_view what) {
    std::string message(what);
    message += ": ";
    message += SDL_GetError();
    return message;
}

} // namespace todo
