// The tables for analysis: the time of perihelion as an ISO date-time and a
// Julian date on the printed digits, the designation out of the name, plain
// numbers, and strings in UTF-8.
#include "support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cometcsv {
namespace {

// T stands on the second line, and the rows expected below end in 2. The rest follows Incl. on the
// same line unless it starts with a line feed. Where it gives no e, the rows show 1, a parabola.
std::string block(const std::string& name, const std::string& time, const std::string& rest = "")
{
    return "COMET " + name + "\nT " + time + "\nq 1.2   Peri. 10.5\nNode 20.5   Incl. 30.5" + rest + "\n";
}

std::string rows_in(const std::string& input, output_format format)
{
    testing::run_choice choice{reading::by_labels};
    choice.format = format;
    std::string output = testing::convert_text(input, choice).output;
    // The table's header line is dropped. Without a line feed in the output, npos + 1 wraps to 0
    // and the whole output comes back, so the test reports a mismatch and not an exception.
    return format == output_format::table ? output.substr(output.find('\n') + 1) : output;
}

struct table_case {
    const char* name;
    std::string input;
    std::string row;  // of the table, after the header
};

// A fraction of 0.459 day is 39657.6 seconds, or 11:00:57.6, rounded to 58; 0.123456 gives
// 02:57:46.5984, written 46.60. The Julian date keeps the printed decimals: 2446470.5 + 0.459 =
// 2446470.959. TDT comes out as TT, and a time without a scale leaves that field empty. In the
// last case a(1 - e) = 2.4 * 0.5 = 1.2 agrees with q.
TEST(analysis_formats, write_the_time_as_a_date_time_and_a_julian_date)
{
    const std::vector<table_case> cases = {
        {"a day's decimals as seconds, rounded", block("HALLEY (1P)", "1986 Feb. 9.459 ET", "   e 0.967"),
         "HALLEY (1P),1P,1986-02-09T11:00:58,2446470.959,ET,1.2,0.967,10.5,20.5,30.5,,,,,2\n"},
        {"day 0 is the month's day before its first, UTC a UT", block("X", "1986 3 0.25 UTC"),
         "X,,1986-02-28T06:00:00,2446489.75,UT,1.2,1,10.5,20.5,30.5,,,,,2\n"},
        {"a day without decimals begins at midnight", block("141P/Machholz 2", "2000 1 1"),
         "141P/Machholz 2,141P,2000-01-01T00:00:00,2451544.5,,1.2,1,10.5,20.5,30.5,,,,,2\n"},
        {"noon of J2000.0", block("C/2031 K2 (EXAMPLE)", "2000 1 1.5 TT"),
         "C/2031 K2 (EXAMPLE),C/2031 K2,2000-01-01T12:00:00,2451545.0,TT,1.2,1,10.5,20.5,30.5,,,,,2\n"},
        {"six decimals of a day carry two of a second", block("(2060) Chiron", "2031 5 1.123456 TDT"),
         "(2060) Chiron,,2031-05-01T02:57:46.60,2462987.623456,TT,1.2,1,10.5,20.5,30.5,,,,,2\n"},
        {"plain numbers: the unit and the default period left out",
         block("OLDFIELD (1981a)", "2031 5 1.5", "\ne 0.5   a 2.4 AU   P 3.7 years"),
         "OLDFIELD (1981a),1981a,2031-05-01T12:00:00,2462988.0,,1.2,0.5,10.5,20.5,30.5,2.4,3.7,,,2\n"},
    };
    for (const table_case& c : cases)
        EXPECT_EQ(rows_in(c.input, output_format::table), c.row) << c.name;
}

TEST(analysis_formats, write_json_with_nulls_and_utf8)
{
    // A Latin-1 name: its byte 0xC9 is the character it stands for there.
    std::string input = block("\xc9TOILE \"X\" (C/2031 K2)", "2031 5 1.5 TT");
    // Values the set lacks are null here and empty fields in the table. JSON puts a backslash
    // before a quote, where CSV doubles it and quotes the whole field.
    EXPECT_EQ(rows_in(input, output_format::jsonl),
              "{\"full_name\":\"\xc3\x89TOILE \\\"X\\\" (C/2031 K2)\",\"designation\":\"C/2031 K2\","
              "\"tp_cal\":\"2031-05-01T12:00:00\",\"tp\":2462988.0,\"time_scale\":\"TT\",\"q\":1.2,\"e\":1,"
              "\"w\":10.5,\"om\":20.5,\"i\":30.5,\"a\":null,\"per_y\":null,\"equinox\":null,\"source\":null,"
              "\"line\":2}\n");
    EXPECT_EQ(rows_in(input, output_format::table),
              "\"\xc3\x89TOILE \"\"X\"\" (C/2031 K2)\",C/2031 K2,2031-05-01T12:00:00,2462988.0,TT,1.2,1,10.5,20.5,"
              "30.5,,,,,2\n");
}

}  // namespace
}  // namespace cometcsv
