// Names the cases of a parameterised test after their `name` field.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace tindra {

struct NamedAfterCase {
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P>& param) const {
        return param.param.name;
    }
};

}  // namespace tindra
