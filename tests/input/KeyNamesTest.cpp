/*
 * Checks the web KeyboardEvent names that keyCodeName, keyValue and keyLocation give for SDL keys.
 * The first test goes through a table of scancode, keycode and modifier inputs with the code, key
 * and location each should produce. code and location are looked up by scancode alone, while key
 * also depends on the keycode and modifiers. The second test runs through every SDL scancode: it
 * checks that no two give the same code outside a set of aliases, and that a fixed list of common
 * codes is each produced by some scancode.
 */
#include "engine/input/KeyNames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace korvanix {
namespace {

// One row: the SDL inputs first, then the three expected results; code and key are compared as
// strings.
struct KeyCase {
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    uint16_t mod;
    const char* code;
    const char* key;
    KeyLocation location;
};

// Several rows repeat a scancode with different modifiers, so one scancode's code and location are
// checked under each modifier state while only the key changes.
TEST(KeyNames, CodeKeyAndLocationFollowTheWebsNamesForSdlKeys) {
    // Notes drawn from the rows: Ctrl leaves a letter as it is; keypad digits and the decimal
    // point give navigation names without NumLock and their characters with it, and Shift does not
    // turn NumLock off (KP_9 with NUM and SHIFT is "9"); CapsLock and NumLock keep their own names
    // while their lock flag is set; a scancode with no web code, such as SDL_SCANCODE_CALL, gives
    // "Unidentified" even though its keycode is known.
    const KeyCase cases[] = {
        // Letters: Shift and CapsLock cancel each other out.
        {SDL_SCANCODE_A, SDLK_a, KMOD_NONE, "KeyA", "a", KeyLocation::Standard},
        {SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT, "KeyA", "A", KeyLocation::Standard},
        {SDL_SCANCODE_A, SDLK_a, KMOD_CAPS, "KeyA", "A", KeyLocation::Standard},
        {SDL_SCANCODE_A, SDLK_a, KMOD_CAPS | KMOD_RSHIFT, "KeyA", "a", KeyLocation::Standard},
        {SDL_SCANCODE_A, SDLK_a, KMOD_CTRL, "KeyA", "a", KeyLocation::Standard},
        // The code names the key's place, the key what the layout puts there (the Y key of a German layout).
        {SDL_SCANCODE_Z, SDLK_y, KMOD_NONE, "KeyZ", "y", KeyLocation::Standard},
        // Digits and punctuation: Shift gives the US symbols, CapsLock does nothing.
        {SDL_SCANCODE_1, SDLK_1, KMOD_NONE, "Digit1", "1", KeyLocation::Standard},
        {SDL_SCANCODE_1, SDLK_1, KMOD_SHIFT, "Digit1", "!", KeyLocation::Standard},
        {SDL_SCANCODE_1, SDLK_1, KMOD_CAPS, "Digit1", "1", KeyLocation::Standard},
        {SDL_SCANCODE_0, SDLK_0, KMOD_SHIFT, "Digit0", ")", KeyLocation::Standard},
        {SDL_SCANCODE_MINUS, SDLK_MINUS, KMOD_SHIFT, "Minus", "_", KeyLocation::Standard},
        {SDL_SCANCODE_EQUALS, SDLK_EQUALS, KMOD_NONE, "Equal", "=", KeyLocation::Standard},
        {SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, KMOD_SHIFT, "BracketLeft", "{", KeyLocation::Standard},
        {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, KMOD_NONE, "Semicolon", ";", KeyLocation::Standard},
        {SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, KMOD_SHIFT, "Quote", "\"", KeyLocation::Standard},
        {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, KMOD_SHIFT, "Backquote", "~", KeyLocation::Standard},
        {SDL_SCANCODE_COMMA, SDLK_COMMA, KMOD_NONE, "Comma", ",", KeyLocation::Standard},
        {SDL_SCANCODE_PERIOD, SDLK_PERIOD, KMOD_SHIFT, "Period", ">", KeyLocation::Standard},
        {SDL_SCANCODE_SLASH, SDLK_SLASH, KMOD_SHIFT, "Slash", "?", KeyLocation::Standard},
        {SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH, KMOD_SHIFT, "Backslash", "|", KeyLocation::Standard},
        {SDL_SCANCODE_NONUSHASH, SDLK_HASH, KMOD_NONE, "Backslash", "#", KeyLocation::Standard},
        {SDL_SCANCODE_NONUSBACKSLASH, SDLK_LESS, KMOD_NONE, "IntlBackslash", "<", KeyLocation::Standard},
        {SDL_SCANCODE_SPACE, SDLK_SPACE, KMOD_SHIFT, "Space", " ", KeyLocation::Standard},
        // Characters beyond ASCII (a German layout's ä key) are passed on, Latin-1 letters with Shift.
        {SDL_SCANCODE_APOSTROPHE, 0xE4, KMOD_SHIFT, "Quote", "\xC3\x84", KeyLocation::Standard},
        {SDL_SCANCODE_SEMICOLON, 0xF6, KMOD_NONE, "Semicolon", "\xC3\xB6", KeyLocation::Standard},
        // Named keys.
        {SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, "Enter", "Enter", KeyLocation::Standard},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, "Escape", "Escape", KeyLocation::Standard},
        {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, "Backspace", "Backspace", KeyLocation::Standard},
        {SDL_SCANCODE_TAB, SDLK_TAB, KMOD_SHIFT, "Tab", "Tab", KeyLocation::Standard},
        {SDL_SCANCODE_DELETE, SDLK_DELETE, KMOD_NONE, "Delete", "Delete", KeyLocation::Standard},
        {SDL_SCANCODE_INSERT, SDLK_INSERT, KMOD_NONE, "Insert", "Insert", KeyLocation::Standard},
        {SDL_SCANCODE_HOME, SDLK_HOME, KMOD_NONE, "Home", "Home", KeyLocation::Standard},
        {SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, KMOD_NONE, "PageUp", "PageUp", KeyLocation::Standard},
        {SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, "ArrowLeft", "ArrowLeft", KeyLocation::Standard},
        {SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE, "ArrowUp", "ArrowUp", KeyLocation::Standard},
        {SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, KMOD_CAPS, "CapsLock", "CapsLock", KeyLocation::Standard},
        {SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, KMOD_NONE, "PrintScreen", "PrintScreen", KeyLocation::Standard},
        {SDL_SCANCODE_APPLICATION, SDLK_APPLICATION, KMOD_NONE, "ContextMenu", "ContextMenu", KeyLocation::Standard},
        {SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE, "F1", "F1", KeyLocation::Standard},
        {SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE, "F12", "F12", KeyLocation::Standard},
        {SDL_SCANCODE_F13, SDLK_F13, KMOD_NONE, "F13", "F13", KeyLocation::Standard},
        {SDL_SCANCODE_F24, SDLK_F24, KMOD_NONE, "F24", "F24", KeyLocation::Standard},
        // Modifiers: left and right keys share the key value and differ in code and location.
        {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, "ShiftLeft", "Shift", KeyLocation::Left},
        {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_RSHIFT, "ShiftRight", "Shift", KeyLocation::Right},
        {SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL, "ControlLeft", "Control", KeyLocation::Left},
        {SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL, "ControlRight", "Control", KeyLocation::Right},
        {SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT, "AltLeft", "Alt", KeyLocation::Left},
        {SDL_SCANCODE_RALT, SDLK_RALT, KMOD_RALT, "AltRight", "Alt", KeyLocation::Right},
        {SDL_SCANCODE_LGUI, SDLK_LGUI, KMOD_LGUI, "MetaLeft", "Meta", KeyLocation::Left},
        {SDL_SCANCODE_RGUI, SDLK_RGUI, KMOD_RGUI, "MetaRight", "Meta", KeyLocation::Right},
        // Keypad: digits and the decimal point follow NumLock.
        {SDL_SCANCODE_KP_0, SDLK_KP_0, KMOD_NUM, "Numpad0", "0", KeyLocation::Numpad},
        {SDL_SCANCODE_KP_0, SDLK_KP_0, KMOD_NONE, "Numpad0", "Insert", KeyLocation::Numpad},
        {SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_NUM, "Numpad1", "1", KeyLocation::Numpad},
        {SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_NONE, "Numpad1", "End", KeyLocation::Numpad},
        {SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NONE, "Numpad8", "ArrowUp", KeyLocation::Numpad},
        {SDL_SCANCODE_KP_9, SDLK_KP_9, KMOD_NUM | KMOD_SHIFT, "Numpad9", "9", KeyLocation::Numpad},
        {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NUM, "NumpadDecimal", ".", KeyLocation::Numpad},
        {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NONE, "NumpadDecimal", "Delete", KeyLocation::Numpad},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NONE, "NumpadEnter", "Enter", KeyLocation::Numpad},
        {SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, KMOD_NONE, "NumpadAdd", "+", KeyLocation::Numpad},
        {SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, KMOD_NONE, "NumpadSubtract", "-", KeyLocation::Numpad},
        {SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, KMOD_NONE, "NumpadMultiply", "*", KeyLocation::Numpad},
        {SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, KMOD_NONE, "NumpadDivide", "/", KeyLocation::Numpad},
        {SDL_SCANCODE_KP_EQUALS, SDLK_KP_EQUALS, KMOD_NONE, "NumpadEqual", "=", KeyLocation::Numpad},
        {SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, KMOD_NUM, "NumLock", "NumLock", KeyLocation::Standard},
        // Nothing known: a dead key among the character keys, anything else unidentified.
        {SDL_SCANCODE_GRAVE, SDLK_UNKNOWN, KMOD_NONE, "Backquote", "Dead", KeyLocation::Standard},
        {SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, KMOD_NONE, "Unidentified", "Unidentified", KeyLocation::Standard},
        {SDL_SCANCODE_CALL, SDLK_CALL, KMOD_NONE, "Unidentified", "Unidentified", KeyLocation::Standard},
    };
    // The loop runs through every row, so one bad mapping does not hide later ones.
    for (const KeyCase& c : cases) {
        // The trace prints the raw numbers, since one scancode appears in several rows and the
        // numbers tell the rows apart.
        SCOPED_TRACE(testing::Message() << "scancode " << int(c.scancode) << " keycode " << c.keycode << " mod "
                                        << c.mod);
        // The code depends only on the scancode: SDL_SCANCODE_Z with SDLK_y still gives "KeyZ".
        EXPECT_EQ(keyCodeName(c.scancode), c.code);
        // The key is the one result that depends on the keycode and modifiers, so the same row may
        // expect "0" or "Insert" for one scancode.
        EXPECT_EQ(keyValue(c.keycode, c.scancode, c.mod), c.key);
        // Location comes from the scancode alone, so both shift keys give the same key, "Shift",
        // but Left and Right.
        EXPECT_EQ(keyLocation(c.scancode), c.location);
    }
}

// The first loop covers every SDL_Scancode value from 0 to SDL_NUM_SCANCODES - 1, including values
// SDL leaves unnamed; those give "Unidentified", which is why that code is an alias.
TEST(KeyNames, EveryCodeOfTheScriptKeyTableComesFromSomeKeyAndNoTwoKeysShareOneUnlessTheWebMergesThem) {
    // Codes the web itself gives to more than one key (the ISO key beside Enter is "Backslash", and so on).
    const std::set<std::string_view> aliases = {"Backslash", "ContextMenu", "AudioVolumeMute", "NumpadEqual",
                                                "LaunchApp1", "LaunchApp2", "Unidentified"};
    // The set gathers every code any scancode produces, for both the duplicate check and the list
    // check after it.
    std::set<std::string, std::less<>> produced;
    for (int s = 0; s < SDL_NUM_SCANCODES; ++s) {
        // keyCodeName returns a string_view, copied into the set so the codes stay valid as
        // strings.
        std::string_view code = keyCodeName(SDL_Scancode(s));
        // insert's second member is false when an earlier scancode already produced the same code.
        bool fresh = produced.insert(std::string(code)).second;
        // An alias may come from any number of scancodes; it still enters produced the first time,
        // so the list check can find it.
        if (!aliases.count(code)) {
            // The message names the repeated code and the second scancode that produced it.
            EXPECT_TRUE(fresh) << code << " again for scancode " << s;
        }
    }

    // These codes must each come from at least one scancode; the loops below add the digits,
    // keypad digits, letters and function keys.
    std::vector<std::string> table = {"Backspace", "Tab", "Enter", "ShiftLeft", "ShiftRight", "ControlLeft",
                                      "ControlRight", "AltLeft", "AltRight", "Pause", "CapsLock", "Escape", "Space",
                                      "PageUp", "PageDown", "End", "Home", "ArrowLeft", "ArrowUp", "ArrowRight",
                                      "ArrowDown", "PrintScreen", "Insert", "Delete", "MetaLeft", "MetaRight",
                                      "ContextMenu", "NumLock", "ScrollLock", "Semicolon", "Equal", "Comma",
                                      "Minus", "Period", "Slash", "Backquote", "BracketLeft", "Backslash",
                                      "BracketRight", "Quote", "NumpadMultiply", "NumpadAdd", "NumpadSubtract",
                                      "NumpadDecimal", "NumpadDivide", "NumpadEnter", "NumpadEqual"};
    // Digit0 to Digit9 and Numpad0 to Numpad9, ten each.
    for (int i = 0; i <= 9; ++i) {
        table.push_back("Digit" + std::to_string(i));
        table.push_back("Numpad" + std::to_string(i));
    }
    // KeyA to KeyZ, the 26 letter codes named by position.
    for (char c = 'A'; c <= 'Z'; ++c) table.push_back(std::string("Key") + c);
    // F1 to F24, matching the F13 and F24 rows of the first test.
    for (int i = 1; i <= 24; ++i) table.push_back("F" + std::to_string(i));
    // This only checks that each code is produced; which scancode produces it is checked only for
    // the rows of the first test.
    for (const std::string& code : table) EXPECT_TRUE(produced.count(code)) << code;
}

} // namespace
} // namespace korvanix
