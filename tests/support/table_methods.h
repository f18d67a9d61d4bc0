// SPDX-License-Identifier: MIT
// The methods as the tests list them: from libquorvin's table of methods,
// so that a method the table gains is tested without a list to extend.
#pragma once

#include <string>
#include <vector>

#include "quorvin/api.h"

namespace quorvin::test {

// The methods of the table, in its order, whose info keep accepts.
template <typename Keep>
std::vector<quorvin_method> tableMethods(Keep keep)
{
    std::vector<quorvin_method> methods;
    for (std::size_t i = 0; const quorvin_method_info* info = quorvin_method_info_at(i); ++i)
        if (keep(*info)) methods.push_back(info->method);
    return methods;
}

// Every method of the table.
inline const std::vector<quorvin_method>& allMethods()
{
    static const std::vector<quorvin_method> methods = tableMethods([](const quorvin_method_info&) { return true; });
    return methods;
}

// The methods that identification and the scanner can name.
inline const std::vector<quorvin_method>& identifiedMethods()
{
    static const std::vector<quorvin_method> methods =
        tableMethods([](const quorvin_method_info& info) { return info.identified != 0; });
    return methods;
}

// The names of every method, as the command lists them: "lzh, lzari or
// lzw".
inline std::string methodNameList()
{
    std::string text;
    const std::vector<quorvin_method>& methods = allMethods();
    for (std::size_t i = 0; i < methods.size(); ++i) {
        if (i > 0) text += i + 1 == methods.size() ? " or " : ", ";
        text += quorvin_method_name(methods[i]);
    }
    return text;
}

// A value that is no method: one past the largest of the table.
inline quorvin_method notAMethod()
{
    int largest = 0;
    for (quorvin_method method : allMethods())
        if (method > largest) largest = method;
    return static_cast<quorvin_method>(largest + 1);
}

}  // namespace quorvin::test
