// The number an SMS goes to: the gateway takes international numbers only
// (E.164, "+447700900123"), and shops store numbers as their staff type them.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::notify {

// `typed` in E.164. A number written with "+" or "00" goes as written, less
// its spaces and punctuation (it must hold nothing else); the gateway judges
// its digits. Any other is a national number of `country` (the
// shop's, two letters: "GB"), put in international form by the phone-number
// library when its length can be one of that country's (a range opened after
// the library's data was made still goes out). Throws AppError with a text
// naming `typed` and the country when it can't be read.
std::string international_number(std::string_view typed, std::string_view country);

// Whether `from` (an SMS sender setting) is written as a number; a sender
// name ("MyShop") goes as it is written.
bool written_as_number(std::string_view from);

}  // namespace tavrel::notify
