#pragma once
// Keyboard naming as keyboard events report it to scripts: the physical key (`code`, the UI Events code values
// such as "KeyA" or "ShiftLeft"), the produced value (`key`, such as "a", "A", "!" or "ArrowLeft") and the key's
// `location` on the keyboard. Pure functions of SDL's scancode, keycode and modifier state; any thread.

#include <SDL_keyboard.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace korvanix {

// KeyboardEvent.location values.
enum class KeyLocation { Standard = 0, Left = 1, Right = 2, Numpad = 3 };

// The UI Events `code` of the physical key, "Unidentified" for keys without one.
std::string_view keyCodeName(SDL_Scancode scancode);

// The UI Events `key` value. Printable keys give the character the keycode stands for on a US layout, with Shift
// and (for letters) CapsLock applied; keypad keys follow NumLock; named keys give their name. A key that produces
// nothing known gives "Dead" when it sits among the character keys (a dead key of the active layout), otherwise
// "Unidentified".
std::string keyValue(SDL_Keycode keycode, SDL_Scancode scancode, uint16_t modifiers);

KeyLocation keyLocation(SDL_Scancode scancode);

} // namespace korvanix
