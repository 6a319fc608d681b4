// Whether a text shown to a person could make a terminal act: every byte must be printable ASCII
// or a line feed.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace tindra {

inline ::testing::AssertionResult holdsNoControlByte(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte != '\n' && (byte < 0x20 || byte > 0x7E)) {
            return ::testing::AssertionFailure() << "byte " << unsigned(byte) << " at " << i << " of "
                                                 << ::testing::PrintToString(text);
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace tindra
