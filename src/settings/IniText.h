#pragma once

#include <QString>
#include <optional>

// Text routines around the INI file: value cleaning and password scrambling.
namespace IniText {

// Trailing characters with codes up to 32 become blanks, then blanks are trimmed at both ends.
// The empty text gives no value at all (a write of no value removes the key).
std::optional<QString> TrimControlChars(const QString& text);

// TrimControlChars with "no value" read as the empty text.
QString trimmed(const QString& text);

// XOR of each character's Latin-1 code with the cyclic key, as two upper-case hex digits per
// character (encode; a character beyond Latin-1 throws Failure), or back (decode; a trailing
// odd digit is ignored, a pair that is not hexadecimal throws Failure "Type mismatch").
QString ScrambleText(const QString& text, const QString& key, bool encode);

// The 22-letter key both stored passwords are scrambled with; LUMIVO_SCRAMBLE_KEY overrides it.
QString scrambleKey();

} // namespace IniText
