/*
 * Turns SDL keyboard input into browser-style names: a layout-independent `code` string from the
 * scancode, a produced `key` value from keycode plus modifiers, and a `location`. keyValue tries
 * three sources in a fixed order: keypad keycodes first (so NumLock decides digit versus
 * navigation), then fixed names for function, navigation, modifier and media keys, and last the
 * keycode read as a Unicode character with Shift, CapsLock and a US shift table applied.
 * keyCodeName and keyLocation look only at the scancode. Lookup tables are indexed by subtracting
 * the first scancode or keycode of a range, so they depend on SDL keeping each such range
 * consecutive.
 */
#include "engine/input/KeyNames.h"

#include <array>

namespace korvanix {

namespace {

// "KeyA".."KeyZ", indexed by scancode - SDL_SCANCODE_A.
constexpr std::array<std::string_view, 26> kLetterCodes = {
    "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK", "KeyL", "KeyM",
    "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ"};
// SDL orders the digit row 1..9, 0.
constexpr std::array<std::string_view, 10> kDigitCodes = {"Digit1", "Digit2", "Digit3", "Digit4", "Digit5",
                                                          "Digit6", "Digit7", "Digit8", "Digit9", "Digit0"};
// SDL orders the keypad digits 1..9, 0.
constexpr std::array<std::string_view, 10> kNumpadDigitCodes = {"Numpad1", "Numpad2", "Numpad3", "Numpad4",
                                                                "Numpad5", "Numpad6", "Numpad7", "Numpad8",
                                                                "Numpad9", "Numpad0"};
// Shared by keyCodeName (scancodes) and namedKeyValue (keycodes); both index it by offset from F1,
// so F5 gives index 4 -> "F5".
constexpr std::array<std::string_view, 12> kF1To12 = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                                      "F7", "F8", "F9", "F10", "F11", "F12"};
// The same offset scheme from F13, e.g. F20 - F13 = 7 -> "F20".
constexpr std::array<std::string_view, 12> kF13To24 = {"F13", "F14", "F15", "F16", "F17", "F18",
                                                       "F19", "F20", "F21", "F22", "F23", "F24"};

// What the unshifted ASCII characters of a US layout give with Shift held.
char usShifted(char c) {
    // Only ASCII punctuation and the digit row have an entry; letters are cased by keyValue
    // itself, and any other character comes back unchanged, e.g. '1' -> '!', 'x' -> 'x'.
    switch (c) {
    case '1': return '!';
    case '2': return '@';
    case '3': return '#';
    case '4': return '$';
    case '5': return '%';
    case '6': return '^';
    case '7': return '&';
    case '8': return '*';
    case '9': return '(';
    case '0': return ')';
    case '-': return '_';
    case '=': return '+';
    case '[': return '{';
    case ']': return '}';
    case '\\': return '|';
    case ';': return ':';
    case '\'': return '"';
    case '`': return '~';
    case ',': return '<';
    case '.': return '>';
    case '/': return '?';
    default: return c;
    }
}

// Standard UTF-8 encoding in one to four bytes, picked by the size of the code point, e.g. 0xE9 ->
// 0xC3 (0xC0 | 0xE9 >> 6) then 0xA9 (0x80 | 0x29). The caller has already dropped surrogates and
// values above 0x10FFFF, so the four-byte branch gets no input it cannot encode.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Keypad keys: digits and the decimal point depend on NumLock, as a browser reports them.
std::string_view keypadValue(SDL_Keycode keycode, bool numLock) {
    // An empty view means "not a keypad key", which keyValue takes as the cue to try the next
    // source. With NumLock off the digit keys give their navigation names, e.g. keypad 5 ->
    // "Clear", keypad 0 -> "Insert".
    switch (keycode) {
    case SDLK_KP_DIVIDE: return "/";
    case SDLK_KP_MULTIPLY: return "*";
    case SDLK_KP_MINUS: return "-";
    case SDLK_KP_PLUS: return "+";
    case SDLK_KP_ENTER: return "Enter";
    case SDLK_KP_EQUALS:
    case SDLK_KP_EQUALSAS400: return "=";
    case SDLK_KP_COMMA: return ",";
    case SDLK_KP_LEFTPAREN: return "(";
    case SDLK_KP_RIGHTPAREN: return ")";
    case SDLK_KP_BACKSPACE: return "Backspace";
    case SDLK_KP_TAB: return "Tab";
    case SDLK_KP_SPACE: return " ";
    case SDLK_KP_CLEAR: return "Clear";
    case SDLK_KP_1: return numLock ? "1" : "End";
    case SDLK_KP_2: return numLock ? "2" : "ArrowDown";
    case SDLK_KP_3: return numLock ? "3" : "PageDown";
    case SDLK_KP_4: return numLock ? "4" : "ArrowLeft";
    case SDLK_KP_5: return numLock ? "5" : "Clear";
    case SDLK_KP_6: return numLock ? "6" : "ArrowRight";
    case SDLK_KP_7: return numLock ? "7" : "Home";
    case SDLK_KP_8: return numLock ? "8" : "ArrowUp";
    case SDLK_KP_9: return numLock ? "9" : "PageUp";
    case SDLK_KP_0: return numLock ? "0" : "Insert";
    case SDLK_KP_PERIOD: return numLock ? "." : "Delete";
    default: return {};
    }
}

// Names of keys that produce no character; the empty view for every other keycode lets keyValue go
// on to character handling. Left and right variants of a modifier share one `key` value, unlike
// keyCodeName, which tells them apart.
std::string_view namedKeyValue(SDL_Keycode keycode) {
    // The offset index works only because SDL numbers F1 to F12 consecutively, and F13 to F24
    // separately and also consecutively.
    if (keycode >= SDLK_F1 && keycode <= SDLK_F12) return kF1To12[size_t(keycode - SDLK_F1)];
    if (keycode >= SDLK_F13 && keycode <= SDLK_F24) return kF13To24[size_t(keycode - SDLK_F13)];
    switch (keycode) {
    case SDLK_RETURN:
    case SDLK_RETURN2: return "Enter";
    case SDLK_ESCAPE: return "Escape";
    case SDLK_BACKSPACE: return "Backspace";
    case SDLK_TAB: return "Tab";
    case SDLK_DELETE: return "Delete";
    case SDLK_CAPSLOCK: return "CapsLock";
    case SDLK_PRINTSCREEN: return "PrintScreen";
    case SDLK_SCROLLLOCK: return "ScrollLock";
    case SDLK_PAUSE: return "Pause";
    case SDLK_INSERT: return "Insert";
    case SDLK_HOME: return "Home";
    case SDLK_PAGEUP: return "PageUp";
    case SDLK_END: return "End";
    case SDLK_PAGEDOWN: return "PageDown";
    case SDLK_RIGHT: return "ArrowRight";
    case SDLK_LEFT: return "ArrowLeft";
    case SDLK_DOWN: return "ArrowDown";
    case SDLK_UP: return "ArrowUp";
    case SDLK_NUMLOCKCLEAR: return "NumLock";
    case SDLK_APPLICATION:
    case SDLK_MENU: return "ContextMenu";
    case SDLK_POWER: return "Power";
    case SDLK_EXECUTE: return "Execute";
    case SDLK_HELP: return "Help";
    case SDLK_SELECT: return "Select";
    case SDLK_AGAIN: return "Again";
    case SDLK_UNDO: return "Undo";
    case SDLK_CUT: return "Cut";
    case SDLK_COPY: return "Copy";
    case SDLK_PASTE: return "Paste";
    case SDLK_FIND: return "Find";
    case SDLK_MUTE:
    case SDLK_AUDIOMUTE: return "AudioVolumeMute";
    case SDLK_VOLUMEUP: return "AudioVolumeUp";
    case SDLK_VOLUMEDOWN: return "AudioVolumeDown";
    case SDLK_CANCEL: return "Cancel";
    case SDLK_CLEAR: return "Clear";
    case SDLK_CRSEL: return "CrSel";
    case SDLK_EXSEL: return "ExSel";
    case SDLK_LCTRL:
    case SDLK_RCTRL: return "Control";
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return "Shift";
    case SDLK_LALT:
    case SDLK_RALT: return "Alt";
    case SDLK_LGUI:
    case SDLK_RGUI: return "Meta";
    case SDLK_MODE: return "AltGraph";
    case SDLK_AUDIONEXT: return "MediaTrackNext";
    case SDLK_AUDIOPREV: return "MediaTrackPrevious";
    case SDLK_AUDIOSTOP: return "MediaStop";
    case SDLK_AUDIOPLAY: return "MediaPlayPause";
    case SDLK_AUDIOREWIND: return "MediaRewind";
    case SDLK_AUDIOFASTFORWARD: return "MediaFastForward";
    case SDLK_MEDIASELECT: return "LaunchMediaPlayer";
    case SDLK_WWW: return "LaunchWebBrowser";
    case SDLK_MAIL: return "LaunchMail";
    case SDLK_CALCULATOR: return "LaunchCalculator";
    case SDLK_COMPUTER: return "LaunchMyComputer";
    case SDLK_AC_SEARCH: return "BrowserSearch";
    case SDLK_AC_HOME: return "BrowserHome";
    case SDLK_AC_BACK: return "BrowserBack";
    case SDLK_AC_FORWARD: return "BrowserForward";
    case SDLK_AC_STOP: return "BrowserStop";
    case SDLK_AC_REFRESH: return "BrowserRefresh";
    case SDLK_AC_BOOKMARKS: return "BrowserFavorites";
    case SDLK_BRIGHTNESSDOWN: return "BrightnessDown";
    case SDLK_BRIGHTNESSUP: return "BrightnessUp";
    case SDLK_EJECT: return "Eject";
    case SDLK_SLEEP: return "Standby";
    case SDLK_APP1: return "LaunchApplication1";
    case SDLK_APP2: return "LaunchApplication2";
    default: return {};
    }
}

// Positions that type characters on typical layouts: SDL's run from A through the digit row, the
// punctuation run from minus through slash, and three international keys. keyValue uses it to tell
// a dead key from an unknown one.
bool isCharacterKeyPosition(SDL_Scancode scancode) {
    return (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_0) ||
           (scancode >= SDL_SCANCODE_MINUS && scancode <= SDL_SCANCODE_SLASH) ||
           scancode == SDL_SCANCODE_NONUSBACKSLASH || scancode == SDL_SCANCODE_INTERNATIONAL1 ||
           scancode == SDL_SCANCODE_INTERNATIONAL3;
}

} // namespace

// Names the physical position whatever the layout, so a French layout's A position still gives
// "KeyQ" when its scancode is SDL_SCANCODE_Q. Examples: SDL_SCANCODE_C - SDL_SCANCODE_A = 2 ->
// "KeyC"; SDL orders the digit row 1..9 then 0, so SDL_SCANCODE_0 sits at offset 9 -> "Digit0".
std::string_view keyCodeName(SDL_Scancode scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return kLetterCodes[size_t(scancode - SDL_SCANCODE_A)];
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) return kDigitCodes[size_t(scancode - SDL_SCANCODE_1)];
    // Keypad digits use the same 1..9, 0 order as the digit row, so keypad 0 is offset 9 ->
    // "Numpad0".
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_0)
        return kNumpadDigitCodes[size_t(scancode - SDL_SCANCODE_KP_1)];
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return kF1To12[size_t(scancode - SDL_SCANCODE_F1)];
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) return kF13To24[size_t(scancode - SDL_SCANCODE_F13)];
    // Several scancodes share one code on purpose: the two Enter-side backslash positions,
    // APPLICATION and MENU, the two mute keys, and CALCULATOR/APP2 and COMPUTER/APP1. Anything not
    // listed falls to "Unidentified".
    switch (scancode) {
    case SDL_SCANCODE_RETURN: return "Enter";
    case SDL_SCANCODE_ESCAPE: return "Escape";
    case SDL_SCANCODE_BACKSPACE: return "Backspace";
    case SDL_SCANCODE_TAB: return "Tab";
    case SDL_SCANCODE_SPACE: return "Space";
    case SDL_SCANCODE_MINUS: return "Minus";
    case SDL_SCANCODE_EQUALS: return "Equal";
    case SDL_SCANCODE_LEFTBRACKET: return "BracketLeft";
    case SDL_SCANCODE_RIGHTBRACKET: return "BracketRight";
    // The ISO key left of Enter (#~ on a UK layout) shares the US backslash key's code.
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSHASH: return "Backslash";
    case SDL_SCANCODE_SEMICOLON: return "Semicolon";
    case SDL_SCANCODE_APOSTROPHE: return "Quote";
    case SDL_SCANCODE_GRAVE: return "Backquote";
    case SDL_SCANCODE_COMMA: return "Comma";
    case SDL_SCANCODE_PERIOD: return "Period";
    case SDL_SCANCODE_SLASH: return "Slash";
    case SDL_SCANCODE_CAPSLOCK: return "CapsLock";
    case SDL_SCANCODE_PRINTSCREEN: return "PrintScreen";
    case SDL_SCANCODE_SCROLLLOCK: return "ScrollLock";
    case SDL_SCANCODE_PAUSE: return "Pause";
    case SDL_SCANCODE_INSERT: return "Insert";
    case SDL_SCANCODE_HOME: return "Home";
    case SDL_SCANCODE_PAGEUP: return "PageUp";
    case SDL_SCANCODE_DELETE: return "Delete";
    case SDL_SCANCODE_END: return "End";
    case SDL_SCANCODE_PAGEDOWN: return "PageDown";
    case SDL_SCANCODE_RIGHT: return "ArrowRight";
    case SDL_SCANCODE_LEFT: return "ArrowLeft";
    case SDL_SCANCODE_DOWN: return "ArrowDown";
    case SDL_SCANCODE_UP: return "ArrowUp";
    case SDL_SCANCODE_NUMLOCKCLEAR: return "NumLock";
    case SDL_SCANCODE_KP_DIVIDE: return "NumpadDivide";
    case SDL_SCANCODE_KP_MULTIPLY: return "NumpadMultiply";
    case SDL_SCANCODE_KP_MINUS: return "NumpadSubtract";
    case SDL_SCANCODE_KP_PLUS: return "NumpadAdd";
    case SDL_SCANCODE_KP_ENTER: return "NumpadEnter";
    case SDL_SCANCODE_KP_PERIOD: return "NumpadDecimal";
    case SDL_SCANCODE_NONUSBACKSLASH: return "IntlBackslash";
    case SDL_SCANCODE_APPLICATION:
    case SDL_SCANCODE_MENU: return "ContextMenu";
    case SDL_SCANCODE_POWER: return "Power";
    case SDL_SCANCODE_KP_EQUALS:
    case SDL_SCANCODE_KP_EQUALSAS400: return "NumpadEqual";
    case SDL_SCANCODE_EXECUTE: return "Open";
    case SDL_SCANCODE_HELP: return "Help";
    case SDL_SCANCODE_SELECT: return "Select";
    case SDL_SCANCODE_AGAIN: return "Again";
    case SDL_SCANCODE_UNDO: return "Undo";
    case SDL_SCANCODE_CUT: return "Cut";
    case SDL_SCANCODE_COPY: return "Copy";
    case SDL_SCANCODE_PASTE: return "Paste";
    case SDL_SCANCODE_FIND: return "Find";
    case SDL_SCANCODE_MUTE:
    case SDL_SCANCODE_AUDIOMUTE: return "AudioVolumeMute";
    case SDL_SCANCODE_VOLUMEUP: return "AudioVolumeUp";
    case SDL_SCANCODE_VOLUMEDOWN: return "AudioVolumeDown";
    case SDL_SCANCODE_KP_COMMA: return "NumpadComma";
    case SDL_SCANCODE_INTERNATIONAL1: return "IntlRo";
    case SDL_SCANCODE_INTERNATIONAL2: return "KanaMode";
    case SDL_SCANCODE_INTERNATIONAL3: return "IntlYen";
    case SDL_SCANCODE_INTERNATIONAL4: return "Convert";
    case SDL_SCANCODE_INTERNATIONAL5: return "NonConvert";
    case SDL_SCANCODE_LANG1: return "Lang1";
    case SDL_SCANCODE_LANG2: return "Lang2";
    case SDL_SCANCODE_LANG3: return "Lang3";
    case SDL_SCANCODE_LANG4: return "Lang4";
    case SDL_SCANCODE_LANG5: return "Lang5";
    case SDL_SCANCODE_KP_LEFTPAREN: return "NumpadParenLeft";
    case SDL_SCANCODE_KP_RIGHTPAREN: return "NumpadParenRight";
    case SDL_SCANCODE_KP_BACKSPACE: return "NumpadBackspace";
    case SDL_SCANCODE_KP_HASH: return "NumpadHash";
    case SDL_SCANCODE_KP_MEMSTORE: return "NumpadMemoryStore";
    case SDL_SCANCODE_KP_MEMRECALL: return "NumpadMemoryRecall";
    case SDL_SCANCODE_KP_MEMCLEAR: return "NumpadMemoryClear";
    case SDL_SCANCODE_KP_MEMADD: return "NumpadMemoryAdd";
    case SDL_SCANCODE_KP_MEMSUBTRACT: return "NumpadMemorySubtract";
    case SDL_SCANCODE_KP_CLEAR: return "NumpadClear";
    case SDL_SCANCODE_KP_CLEARENTRY: return "NumpadClearEntry";
    case SDL_SCANCODE_LCTRL: return "ControlLeft";
    case SDL_SCANCODE_LSHIFT: return "ShiftLeft";
    case SDL_SCANCODE_LALT: return "AltLeft";
    case SDL_SCANCODE_LGUI: return "MetaLeft";
    case SDL_SCANCODE_RCTRL: return "ControlRight";
    case SDL_SCANCODE_RSHIFT: return "ShiftRight";
    case SDL_SCANCODE_RALT: return "AltRight";
    case SDL_SCANCODE_RGUI: return "MetaRight";
    case SDL_SCANCODE_AUDIONEXT: return "MediaTrackNext";
    case SDL_SCANCODE_AUDIOPREV: return "MediaTrackPrevious";
    case SDL_SCANCODE_AUDIOSTOP: return "MediaStop";
    case SDL_SCANCODE_AUDIOPLAY: return "MediaPlayPause";
    case SDL_SCANCODE_MEDIASELECT: return "MediaSelect";
    case SDL_SCANCODE_MAIL: return "LaunchMail";
    case SDL_SCANCODE_CALCULATOR: return "LaunchApp2";
    case SDL_SCANCODE_COMPUTER: return "LaunchApp1";
    case SDL_SCANCODE_AC_SEARCH: return "BrowserSearch";
    case SDL_SCANCODE_AC_HOME: return "BrowserHome";
    case SDL_SCANCODE_AC_BACK: return "BrowserBack";
    case SDL_SCANCODE_AC_FORWARD: return "BrowserForward";
    case SDL_SCANCODE_AC_STOP: return "BrowserStop";
    case SDL_SCANCODE_AC_REFRESH: return "BrowserRefresh";
    case SDL_SCANCODE_AC_BOOKMARKS: return "BrowserFavorites";
    case SDL_SCANCODE_EJECT: return "Eject";
    case SDL_SCANCODE_SLEEP: return "Sleep";
    case SDL_SCANCODE_APP1: return "LaunchApp1";
    case SDL_SCANCODE_APP2: return "LaunchApp2";
    default: return "Unidentified";
    }
}

// Produces the `key` string. Keypad keys are checked before named keys so that keypad Enter,
// digits and the decimal point follow NumLock. Only keycodes that reach the character branch are
// affected by Shift and CapsLock.
std::string keyValue(SDL_Keycode keycode, SDL_Scancode scancode, uint16_t modifiers) {
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    const bool caps = (modifiers & KMOD_CAPS) != 0;

    std::string_view keypad = keypadValue(keycode, (modifiers & KMOD_NUM) != 0);
    // The tables hold string_views into literals; each return builds its own std::string.
    if (!keypad.empty()) return std::string(keypad);
    std::string_view named = namedKeyValue(keycode);
    if (!named.empty()) return std::string(named);

    // Everything left below SDLK_SCANCODE_MASK is the Unicode character the key produces unshifted.
    if (keycode > 0 && (keycode & SDLK_SCANCODE_MASK) == 0 && keycode != SDLK_DELETE) {
        // Keycode 0 (unknown) and scancode-based keycodes never get here. Space, 0x20, passes the
        // printable check below and yields " ".
        uint32_t cp = uint32_t(keycode);
        // Letters follow Shift XOR CapsLock: with both held the result stays lower case, e.g. 'q'
        // with Shift only -> 'Q', with Shift and CapsLock -> 'q'.
        if (cp >= 'a' && cp <= 'z') {
            if (shift != caps) cp -= 'a' - 'A';
        } else if (cp < 0x80) {
            // Other ASCII takes US-layout shifting when Shift is held and ignores CapsLock, e.g.
            // '/' -> '?'.
            if (shift) cp = uint32_t(usShifted(char(cp)));
        } else if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) {
            // Latin-1 lower-case letters (on European layouts) take Shift and CapsLock like a to z.
            if (shift != caps) cp -= 0x20;
        }
        // Drops control characters below 0x20, DEL, surrogate halves and anything past the Unicode
        // range; such keycodes end up as "Dead" or "Unidentified" below.
        if (cp >= 0x20 && cp != 0x7F && !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF) {
            std::string out;
            appendUtf8(out, cp);
            return out;
        }
    }
    // A character-position key that produced nothing usable is reported as a dead key of the
    // active layout; any other position is "Unidentified".
    return isCharacterKeyPosition(scancode) ? "Dead" : "Unidentified";
}

// Left and right modifiers are checked first; keypad positions come next; every other scancode,
// including unknown ones, is Standard.
KeyLocation keyLocation(SDL_Scancode scancode) {
    switch (scancode) {
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_LGUI: return KeyLocation::Left;
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_RSHIFT:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_RGUI: return KeyLocation::Right;
    default: break;
    }
    // KP_DIVIDE..KP_PERIOD covers the main keypad block, keypad Enter and digits included. The
    // extended run KP_00..KP_HEXADECIMAL contains four separator and currency scancodes that are
    // not keypad keys, so those are excluded by name.
    if ((scancode >= SDL_SCANCODE_KP_DIVIDE && scancode <= SDL_SCANCODE_KP_PERIOD) ||
        scancode == SDL_SCANCODE_KP_EQUALS || scancode == SDL_SCANCODE_KP_COMMA ||
        scancode == SDL_SCANCODE_KP_EQUALSAS400 ||
        (scancode >= SDL_SCANCODE_KP_00 && scancode <= SDL_SCANCODE_KP_HEXADECIMAL &&
         scancode != SDL_SCANCODE_THOUSANDSSEPARATOR && scancode != SDL_SCANCODE_DECIMALSEPARATOR &&
         scancode != SDL_SCANCODE_CURRENCYUNIT && scancode != SDL_SCANCODE_CURRENCYSUBUNIT))
        return KeyLocation::Numpad;
    return KeyLocation::Standard;
}

} // namespace korvanix
