// A program model from assembly text, for the tests of the model and of the
// plans read from it: the text is assembled in-process by m16as's core, and
// the source files named in `present` are made in a temporary source
// directory (so that their lines are user code and the others library code).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "client/program_model.h"
#include "tools/m16as/assembler.h"

namespace icdclient::testing {

class AssembledProgram {
 public:
  AssembledProgram(std::string_view text, const std::vector<std::string>& present) {
    m16as::assembly result = m16as::assemble(text, 0);
    std::string errors;
    for (const m16as::diagnostic& d : result.errors) {
      errors += m16as::format_diagnostic("test.s", d) + "\n";
    }
    EXPECT_TRUE(result.object.has_value()) << errors;
    if (!result.object) {
      return;
    }
    std::string error;
    EXPECT_TRUE(model.loadBytes("test.cof", result.object->bytes(), error)) << error;
    dir = std::filesystem::temp_directory_path() /
          ("model_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(dir / "src");
    for (const std::string& file : present) {
      std::ofstream(dir / "src" / file) << "/* " << file << " */\n";
    }
    model.setSourceDirectory((dir / "src").string());
  }
  ~AssembledProgram() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  ProgramModel model;
  std::filesystem::path dir;
};

}  // namespace icdclient::testing
