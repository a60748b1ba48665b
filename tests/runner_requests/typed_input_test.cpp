#include <gtest/gtest.h>

#include "runner/requests/typed_input.hpp"

using brisel::runner::typed::csi_params;
using brisel::runner::typed::has_typed_input;

TEST(TypedInput, ReportsAreNotTyping) {
  struct Case {
    std::string bytes;
    bool typed;
  };
  const std::string esc = "\x1b";
  for (const auto& c : std::vector<Case>{
           {"", false},
           {esc, true},                                  // the Escape key
           {"a", true},
           {esc + "[10;20R", false},                     // cursor position report
           {esc + "[1;5R", true},                        // row 1, columns 2-16: a modified key
           {esc + "[1;1R", false},
           {esc + "[1;17R", false},
           {esc + "[?1;2c", false},                      // device attributes
           {esc + "[=1;2c", true},
           {esc + "[>0;276;0c", false},
           {esc + "[<35;10;5M", false},                  // SGR motion without a button
           {esc + "[<35;10;5M" + esc + "[<35;11;5M", false},
           {esc + "[<35;10;5Mx", true},
           {esc + "[<0;10;5M", true},                    // a click
           {esc + "]11;rgb:0000/0000/0000\x07" + esc + "[I", false},
           {esc + "]11;rgb:0000/0000/0000" + esc + "\\", false},
           {esc + "]11;rgb", true},                      // no terminator
           {esc + "P1$r0m" + esc + "\\", false},
           {esc + "P1$r0m", true},
           {esc + "_G" + esc + "x", true},
           {esc + "[97u", true},                         // a kitty key event
           {esc + "[?1u", false},                        // keyboard flags report
           {esc + "[?2004;1$y", false},                  // mode report
           {esc + "[0n", false},
           {esc + "[O", false},                          // focus out
           {esc + "[1O", true},
           {esc + "OA", true},                           // a cursor key in application mode
           {esc + "[M" + std::string("\x43\x21\x21"), false},  // 3-byte motion report, no button
           {esc + "[M" + std::string("\x20\x21\x21"), true},   // a press
           {esc + "[10;20", true},                       // no final byte
       }) {
    EXPECT_EQ(has_typed_input(c.bytes), c.typed) << c.bytes.substr(1);
  }
}

TEST(TypedInput, CsiParams) {
  EXPECT_EQ(csi_params("1;;a;4294967296;+7"), (std::vector<std::uint32_t>{1, 0, 0, 0, 7}));
  EXPECT_EQ(csi_params(""), (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(csi_params("-3;12"), (std::vector<std::uint32_t>{0, 12}));
}
