// A compiler for the tests: answers every facts query as gcc 12 does, and records what it
// was asked.
#pragma once

#include <string>
#include <vector>

#include "workspace/compiler_builtins.h"

// Answers every query with what gcc 12 says, and records what it was asked.
class CRecordingRunner final : public CProgramRunner {
public:
    bool Run(const std::vector<std::string>& argv, std::string& output,
             std::string& errors) override {
        calls.push_back(argv);
        output = "#define __GNUC__ 12\n#define __STDC__ 1\n";
        errors = kGccErrors;
        return succeed;
    }

    static constexpr const char* kGccErrors =
        "Using built-in specs.\n"
        "#include \"...\" search starts here:\n"
        "#include <...> search starts here:\n"
        " /usr/lib/gcc/x86_64-linux-gnu/12/include\n"
        " /usr/lib/gcc/x86_64-linux-gnu/12/../../../../include/c++/12\n"
        " /Library/Frameworks (framework directory)\n"
        "End of search list.\n"
        "tm-query: /dev/null \\\n"
        " /usr/include/stdc-predef.h\n"
        "COLLECT_GCC_OPTIONS='-E'\n";

    std::vector<std::vector<std::string>> calls;
    bool succeed = true;
};
