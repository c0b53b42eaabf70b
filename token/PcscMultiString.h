#pragma once

#include "Pcsc.h"

#include <string>
#include <vector>

// The reader list as both platforms give it: a "multi-string", names ended
// by a zero each and an empty name at the end, in the platform's characters.
// For Pcsc_posix.cpp and Pcsc_windows.cpp only.

// list(buffer, size) is the platform's list call: with no buffer it puts the
// size needed in size, otherwise it fills buffer of size characters and puts
// the size used there. A reader added between the two calls makes the second
// one report a short buffer, so it asks again.
template <typename Char, typename List>
PcscResult ReadMultiString(List list, std::basic_string<Char>& multi)
{
    PcscResult result = PCSC_E_INSUFFICIENT_BUFFER;
    for (int attempt = 0; attempt < 5 && result == PCSC_E_INSUFFICIENT_BUFFER; ++attempt) {
        size_t size = 0;
        result = list(nullptr, size);
        if (result != PCSC_SUCCESS)
            break;
        multi.assign(size, Char());
        result = list(multi.data(), size);
        multi.resize(result == PCSC_SUCCESS ? size : 0);
    }
    return result;
}

template <typename Char>
std::vector<std::basic_string<Char>> SplitMultiString(const std::basic_string<Char>& multi)
{
    std::vector<std::basic_string<Char>> names;
    for (size_t start = 0; start < multi.size() && multi[start] != Char();) {
        const size_t end = multi.find(Char(), start);
        const size_t stop = end == std::basic_string<Char>::npos ? multi.size() : end;
        names.push_back(multi.substr(start, stop - start));
        start = stop + 1;
    }
    return names;
}
