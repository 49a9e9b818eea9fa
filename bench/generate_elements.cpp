// Writes a large, realistic element text. The same seed and mode give the
// same bytes. Modes:
//   typical  prose lines of 40 to 80 bytes with a comet block every 10 to 40 lines
//   inner    the same, with prose, an epoch and notes inside each block before its time line
//   dense    blocks back to back in aligned columns: periodic, long-period and parabolic
//   prose    prose lines only
//   lost     blocks that each give no row: a heading and a time line alone
//   circular circulars: blocks between ephemerides, astrometry lines and
//            observers' reports, prose full of numbers
//   ephemerides  blocks between long runs of ephemeris and astrometry rows
//            that begin with their digits, as the catalogues' tables print them
//   stranded blocks that give no row (a value out of its range, a line
//            lost), each followed by many lines before the next heading, so
//            that the reading stays under a heading for long
// and element-dense text in the other layouts the label reading reads:
//   two-columns   the elements in two columns beside each other
//   side-by-side  two or three orbits of one comet, their labels printed once
//   minor-planet  the minor-planet circulars' layout, with the vector columns
//   label-lines   one label per line, with uncertainties
//
//   generate_elements SEED BYTES [MODE] > file
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A xorshift generator: each draw replaces the state and returns it, so adding or removing one
// draw changes the text that follows. The state must not be 0, since the shifts and xors would
// then give 0 forever.
struct random_bits {
    std::uint64_t state;
    std::uint64_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    // The remainder gives 0 to limit - 1. The limit must be positive: 0 would divide by zero, and
    // a negative one would turn into a huge unsigned number.
    int below(int limit) { return static_cast<int>(next() % static_cast<std::uint64_t>(limit)); }
};

// No word holds a digit or an equals sign, so prose_line cannot print a figure or a label by
// chance. stranded_block relies on this when it searches a block for its labels.
const char* const words[] = {
    "the", "comet", "was", "observed", "near", "perihelion", "with", "a", "faint", "tail",
    "nucleus", "magnitude", "brightened", "by", "two", "observers", "report", "coma", "diameter",
    "arcmin", "elements", "from", "observations", "between", "and", "residuals", "are", "small",
    "ephemeris", "follows", "position", "angle", "of", "condensed", "diffuse", "astrometric",
};
// Indexed from 0 by below(12). The table rows print months as numbers instead and draw 1 +
// below(12).
const char* const months[] = {"Jan.", "Feb.", "Mar.", "Apr.", "May", "June",
                              "July", "Aug.", "Sept.", "Oct.", "Nov.", "Dec."};

// Appends one line of 40 to 80 characters and its line feed.
void prose_line(random_bits& random, std::string& out)
{
    std::size_t start = out.size();
    std::size_t length = 40 + static_cast<std::size_t>(random.below(41));
    // Stops at or past the wanted length, so the resize below only ever shortens. The cut may fall
    // inside the last word or just after a blank.
    while (out.size() - start < length) {
        if (out.size() > start)
            out += ' ';
        out += words[random.below(sizeof words / sizeof *words)];
    }
    out.resize(start + length);
    out += '\n';
}

// Writes a random number below whole and returns it.
double number(random_bits& random, std::string& out, int whole, int decimals)
{
    // An index and not a pointer, because the appends below may move the string's buffer.
    std::size_t start = out.size();
    out += std::to_string(random.below(whole));
    out += '.';
    for (int i = 0; i < decimals; ++i)
        out += static_cast<char>('0' + random.below(10));
    // Reads the value back from the printed digits, so what a caller computes from it agrees with
    // the text. With whole 5 and decimals 6, a printed 3.141592 returns 3.141592; with whole 1 the
    // result stays below 1.
    return std::strtod(out.c_str() + start, nullptr);
}

void fixed(std::string& out, double value, int decimals)
{
    // Ample for the values printed here: q is below 5 and 1 - e is at least 0.0000001, so a stays
    // under 50000000 and the period under 12 digits before its point and 3 after.
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    out += text;
}

// Starts flush left with no blank line before it, so a caller that wants a gap must end its own
// block with one.
void heading(random_bits& random, std::string& out, bool periodic)
{
    out += periodic ? "PERIODIC COMET " : "COMET ";
    out += "NUMBER " + std::to_string(random.next() % 100000) + " (C/20" +
           std::to_string(10 + random.below(30)) + ")\n";
}

// The semimajor axis, mean motion and period of the orbit's q and e, as
// a real text's figures agree.
void period_line(std::string& out, double q, double e)
{
    // Needs e below 1, or the division fails; callers pass an e drawn with whole 1, at most
    // 0.999999. With q = 1 and e = 0.75, a is 4 and the period 4 * 2 = 8 years, which prints n as
    // 0.123201.
    double a = q / (1 - e), period = a * std::sqrt(a);
    out += "     a = ";
    fixed(out, a, 6);
    out += " AU   n = ";
    fixed(out, 0.9856076686 / period, 6);
    out += "   P = ";
    fixed(out, period, 2);
    out += " years\n";
}

// Blocks as catalogues print them: aligned columns, nothing between blocks.
void dense_block(random_bits& random, std::string& out)
{
    int kind = random.below(3);  // periodic, long-period (e, no period line), parabolic
    heading(random, out, kind == 0);
    // Days stop at 28 so that the date exists in each month, and the fraction starts at 1000 so
    // that it has four digits without padding.
    out += "     T = " + std::to_string(1900 + random.below(200)) + " " + months[random.below(12)] + " " +
           std::to_string(1 + random.below(28)) + "." + std::to_string(1000 + random.below(9000)) +
           " TT     Peri. = ";
    number(random, out, 360, 4);
    // A parabolic block has no e, so its second line holds the node alone, moved right by blanks.
    // The other kinds print e first and the node after it.
    out += kind == 2 ? "\n                              Node  = " : "\n     e = ";
    // Stays 1 only for the parabolic kind, which never reaches period_line, where 1 - e would be
    // 0.
    double e = 1;
    if (kind != 2) {
        e = number(random, out, 1, 6);
        out += "               Node  = ";
    }
    number(random, out, 360, 4);
    out += "   (2000.0)\n     q = ";
    // Kept as printed, because period_line works out its figures from it.
    double q = number(random, out, 5, 6);
    out += "               Incl. = ";
    number(random, out, 180, 4);
    out += '\n';
    if (kind == 0)
        period_line(out, q, e);
}

// Writes the block that the prose, circular and ephemeris modes scatter through their text.
// stranded_block edits the result by searching for "Node = " and "     q = ", so a change to the
// spacing of those labels must be made there too.
void comet_block(random_bits& random, std::string& out, bool inner_lines)
{
    bool periodic = random.below(3) == 0;
    heading(random, out, periodic);
    // None to two prose lines stand between the heading and the elements, so a reader cannot count
    // on the time line coming right after the heading.
    for (int i = random.below(3); i > 0; --i)
        prose_line(random, out);
    if (inner_lines) {
        // Two to seven more prose lines, then the epoch, which is a date that does not belong to
        // T.
        for (int i = 2 + random.below(6); i > 0; --i)
            prose_line(random, out);
        out += "     Epoch = " + std::to_string(1900 + random.below(200)) + " " + months[random.below(12)] +
               " 1.0 TT\n";
    }
    // The fraction is not padded here, so it has one to four digits: a draw of 42 prints as 7.42
    // on day 7.
    out += "     T = " + std::to_string(1900 + random.below(200)) + " " + months[random.below(12)] +
           " " + std::to_string(1 + random.below(28)) + "." + std::to_string(random.below(10000)) +
           " TT   Peri. = ";
    number(random, out, 360, 4);
    // A periodic comet must have an e below 1 for period_line. Of the others, about half print e
    // and the rest leave it out.
    bool eccentric = periodic || random.below(2) == 0;
    out += eccentric ? "\n     e = " : "\n     ";
    double e = 1;
    if (eccentric) {
        e = number(random, out, 1, 6);
        out += "   ";
    }
    // Follows e on the same line, or stands alone after the indent when e is left out.
    out += "Node = ";
    number(random, out, 360, 4);
    out += "\n     q = ";
    double q = number(random, out, 5, 6);
    out += "   Incl. = ";
    number(random, out, 180, 4);
    out += '\n';
    if (periodic)
        period_line(out, q, e);
}

// A block cut after its time line: both readings tell of it, and write no row.
void lost_block(random_bits& random, std::string& out)
{
    // The heading is complete and the time line carries Peri., but Node, q and Incl. are absent.
    // The blank line at the end parts the block from the next heading.
    heading(random, out, false);
    out += "     T = " + std::to_string(1900 + random.below(200)) + " " + months[random.below(12)] + " " +
           std::to_string(1 + random.below(28)) + ".5 TT   Peri. = ";
    number(random, out, 360, 4);
    out += "\n\n";
}


// One orbit for the layouts that print the same figures in different places. The strings are what
// is printed; q_value and e_value are parsed from them, so a and P computed later match the text.
// month is an index into months, from 0.
struct elements {
    int year, month, day;
    std::string fraction, perihelion, node, inclination, q, e;
    double q_value, e_value;
};

// Gives number's text as a string of its own, for values that are placed later; the numeric result
// is dropped.
std::string figure(random_bits& random, int whole, int decimals)
{
    std::string out;
    number(random, out, whole, decimals);
    return out;
}

elements random_elements(random_bits& random)
{
    // Its plain members start without a value, so a field added to elements must be set here
    // before a block prints it.
    elements orbit;
    orbit.year = 1900 + random.below(200);
    orbit.month = random.below(12);
    orbit.day = 1 + random.below(28);
    orbit.fraction = std::to_string(1000 + random.below(9000));
    orbit.perihelion = figure(random, 360, 5);
    orbit.node = figure(random, 360, 5);
    orbit.inclination = figure(random, 180, 5);
    orbit.q = figure(random, 5, 7);
    // Whole 1 makes this "0." and seven digits, so 1 - e_value is never 0 and the axis and period
    // can be divided out.
    orbit.e = figure(random, 1, 7);
    orbit.q_value = std::strtod(orbit.q.c_str(), nullptr);
    orbit.e_value = std::strtod(orbit.e.c_str(), nullptr);
    return orbit;
}

// Year 2031, month 2, day 7 and fraction "4821" give "2031 Mar. 7.4821". The time scale is left to
// the caller, since the side-by-side layout prints it once for several dates.
std::string date_of(const elements& orbit)
{
    return std::to_string(orbit.year) + " " + months[orbit.month] + " " + std::to_string(orbit.day) + "." +
           orbit.fraction;
}

std::string semimajor_axis_of(const elements& orbit)
{
    std::string out;
    fixed(out, orbit.q_value / (1 - orbit.e_value), 7);
    return out;
}

// Works from the unrounded axis rather than the text of semimajor_axis_of, so rounding is done
// once. q 1 and e 0.75 give "8.000".
std::string period_of(const elements& orbit)
{
    double a = orbit.q_value / (1 - orbit.e_value);
    std::string out;
    fixed(out, a * std::sqrt(a), 3);
    return out;
}

// Pads out to column, or one blank past its end.
void pad_to(std::string& out, std::size_t line_start, std::size_t column)
{
    // A line of 30 characters padded to column 36 gets 6 blanks; one of 36 or more gets a single
    // blank, so two values never run together. The comparison comes first because the unsigned
    // subtraction would wrap on a line that is already too long.
    out.append(out.size() - line_start < column ? column - (out.size() - line_start) : 1, ' ');
}

void two_columns_block(random_bits& random, std::string& out)
{
    elements orbit = random_elements(random);
    heading(random, out, true);
    // Writes one line of both columns. The longest left text is the time line at 35 characters, so
    // the right column starts at 36 on each line; a longer label would push it out of place.
    auto line = [&](std::string left, std::string right) {
        std::size_t start = out.size();
        out += left;
        pad_to(out, start, 36);
        out += right + "\n";
    };
    line("          T = " + date_of(orbit) + " TT",
         "Epoch = " + std::to_string(orbit.year) + " " + months[orbit.month] + " 1.0 TT");
    line("      Peri. = " + orbit.perihelion, "    e =   " + orbit.e);
    line("      Node  = " + orbit.node + "   2000.0", "    a =   " + semimajor_axis_of(orbit) + " AU");
    // n is a fixed text, the same in each block, while a and P are worked out from the orbit's q
    // and e.
    line("      Incl. = " + orbit.inclination, "    n =   0.167375");
    line("          q = " + orbit.q + " AU", "    P =   " + period_of(orbit) + " years");
}

void side_by_side_block(random_bits& random, std::string& out)
{
    // Two or three orbits; the array below must have room for the largest count. Only the first
    // sets entries are filled and read.
    std::size_t sets = 2 + static_cast<std::size_t>(random.below(2));
    elements orbits[3];
    for (std::size_t k = 0; k < sets; ++k)
        orbits[k] = random_elements(random);
    heading(random, out, false);
    // Prints the label once, then one value for each orbit, then the unit or equinox once behind
    // the last. value_of is auto because each lambda passed below has a type of its own.
    auto line = [&](const char* label, auto value_of, const char* after) {
        std::size_t start = out.size();
        out += label;
        for (std::size_t k = 0; k < sets; ++k) {
            // The labels are 9 characters long, so the first value gets the single blank of pad_to
            // and starts at 10; the others start at 31 and 53. A date takes at most 18 characters
            // and so ends before the next column.
            pad_to(out, start, 9 + 22 * k);
            out += value_of(orbits[k]);
        }
        out += after;
        out += '\n';
    };
    line("     T = ", [](const elements& o) { return date_of(o); }, " TT");
    line(" Peri. = ", [](const elements& o) { return o.perihelion; }, "");
    line(" Node  = ", [](const elements& o) { return o.node; }, "   2000.0");
    line(" Incl. = ", [](const elements& o) { return o.inclination; }, "");
    line("     q = ", [](const elements& o) { return o.q; }, " AU");
    line("     e = ", [](const elements& o) { return o.e; }, "");
}

void minor_planet_block(random_bits& random, std::string& out)
{
    elements orbit = random_elements(random);
    // The block opens with a designation and not with the words heading() writes, so nothing in it
    // begins with COMET.
    out += "C/20" + std::to_string(10 + random.below(30)) + " K" + std::to_string(1 + random.below(9)) +
           " (EXAMPLE)\n";
    out += "Epoch " + std::to_string(orbit.year) + " " + months[orbit.month] + " 4.0 TT = JDT 2463002.5\n";
    std::size_t start = out.size();
    out += "T " + date_of(orbit) + " TT";
    pad_to(out, start, 56);
    out += "MPC\n";
    // pad_to counts from the start of the current line, so start is set anew for each line.
    start = out.size();
    out += "q   " + orbit.q;
    pad_to(out, start, 25);
    out += "(2000.0)            P               Q\n";
    // Sets a left element, an angle and two vector components on one line. The components are
    // random and do not follow from the angles. Adding 10000000 gives each eight digits without
    // padding, from 10000000 to 99999998.
    auto line = [&](std::string left, const char* label, const std::string& angle) {
        std::size_t at = out.size();
        out += left;
        pad_to(out, at, 25);
        out += label + angle + "     +0." + std::to_string(10000000 + random.below(89999999)) + "     -0." +
               std::to_string(10000000 + random.below(89999999)) + "\n";
    };
    line("n   0.1840571", "Peri.  ", orbit.perihelion);
    line("a   " + semimajor_axis_of(orbit), "Node   ", orbit.node);
    line("e   " + orbit.e, "Incl.  ", orbit.inclination);
    // P has no angle beside it, so it is written without the line helper.
    out += "P   " + period_of(orbit) + "\n";
    // Closes the block with figures that are not elements: counts, dates, a residual and
    // magnitudes.
    out += "From 412 observations 2030 Dec. 2-2031 May 30, mean residual 0\".4.\n";
    out += "     M1 10.8, K1  5.1\n\n";
}

void label_lines_block(random_bits& random, std::string& out)
{
    elements orbit = random_elements(random);
    out += "    " + std::to_string(1 + random.below(400)) + "P/Example " + std::to_string(1 + random.below(9)) +
           "\n";
    // Pads the value to column 40 even when the uncertainty is empty, so the Epoch line ends in
    // blanks. The uncertainties are fixed texts and do not depend on the values.
    auto line = [&](const char* label, const std::string& value, const char* uncertainty) {
        std::size_t start = out.size();
        out += label + value;
        pad_to(out, start, 40);
        out += uncertainty;
        out += '\n';
    };
    line("      Epoch  =  ", std::to_string(orbit.year) + " " + months[orbit.month] + " 12.0  TT", "");
    line("          T  =  ", date_of(orbit), "+/- 0.00077 (m.e.) TT");
    line("       Peri. =  ", orbit.perihelion, "+/- 0.00021");
    line("       Node  =  ", orbit.node, "+/- 0.00008   (2000.0)");
    line("       Incl. =  ", orbit.inclination, "+/- 0.00002");
    line("          q  =  ", orbit.q, "+/- 0.0000006 AU");
    line("          e  =  ", orbit.e, "+/- 0.0000002");
    line("          a  =  ", semimajor_axis_of(orbit), "+/- 0.0000006 AU");
    line("          P  =  ", period_of(orbit), "+/- 0.0000016  years");
    out += '\n';
}

// What circulars print between their orbits: lines full of numbers.
void ephemeris(random_bits& random, std::string& out)
{
    out += "     Date TT     R. A. (2000) Decl.     Delta      r     Elong.  Phase    m1\n";
    int year = 2000 + random.below(40), month = 1 + random.below(12), day = 1 + random.below(10);
    // Six to fifteen rows, a day apart. The first day is at most 10, so the last is at most 24 and
    // the month needs no carry.
    for (int row = 6 + random.below(10); row > 0; --row, ++day) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "     %d %02d %02d    %02d %02d.%02d  %c%02d %02d.%d   %d.%04d   %d.%04d   %3d.%d   %2d.%d   %2d.%d\n",
                      year, month, day, random.below(24), random.below(60), random.below(100),
                      random.below(2) ? '+' : '-', random.below(90), random.below(60), random.below(10),
                      random.below(4), random.below(10000), random.below(4), random.below(10000), random.below(180),
                      random.below(10), random.below(90), random.below(10), 8 + random.below(12), random.below(10));
        out += text;
    }
}

void astrometry(random_bits& random, std::string& out)
{
    // Three to ten rows, each with a designation and date of its own, so neighbouring rows need
    // not belong to one comet or run in order of time.
    for (int row = 3 + random.below(8); row > 0; --row) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "     CK%02dK%03d  C20%02d %02d %02d.%05d %02d %02d %02d.%02d %c%02d %02d %02d.%d          %2d.%d N      G%02d\n",
                      10 + random.below(30), random.below(100), 10 + random.below(30), 1 + random.below(12),
                      1 + random.below(28), random.below(100000), random.below(24), random.below(60),
                      random.below(60), random.below(100), random.below(2) ? '+' : '-', random.below(90),
                      random.below(60), random.below(60), random.below(10), 12 + random.below(9), random.below(10),
                      random.below(100));
        out += text;
    }
}

// One line that begins with a year and a month name, so it looks like a date but has no label
// before it.
void observers_report(random_bits& random, std::string& out)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "%d %s %d.%02d UT: total visual mag %d.%d, coma diameter %d', degree of condensation %d (0.%d-m "
                  "reflector, %dx).\n",
                  2000 + random.below(40), months[random.below(12)], 1 + random.below(28), random.below(100),
                  8 + random.below(6), random.below(10), 1 + random.below(9), random.below(9), 2 + random.below(6),
                  20 + random.below(100));
    out += text;
}

void circular_text(random_bits& random, std::string& out)
{
    // Prose takes two of the five draws and each other kind one. A call may add a single line or,
    // for an ephemeris, up to sixteen with its header, so callers that count calls do not count
    // lines.
    switch (random.below(5)) {
    case 0: ephemeris(random, out); break;
    case 1: astrometry(random, out); break;
    case 2: observers_report(random, out); break;
    default: prose_line(random, out); break;
    }
}


// Rows that begin with their digits: an ephemeris table's dates, and the
// astrometry of a numbered comet.
void flush_left_rows(random_bits& random, std::string& out)
{
    // Drawn once before the loop, so all rows of a run are of one kind.
    bool ephemeris_rows = random.below(2) == 0;
    int year = 2000 + random.below(40), month = 1 + random.below(12), day = 1 + random.below(10);
    // Runs of 20 to 60 rows outlast a month, so the day goes from 28 back to 1 while the month
    // stays, which keeps each printed date valid.
    for (int row = 20 + random.below(41); row > 0; --row, day = day % 28 + 1) {
        char text[256];
        if (ephemeris_rows)
            std::snprintf(text, sizeof text, "%d %02d %02d  %02d %02d %02d.%d %c%02d %02d %02d  %d.%04d  %d.%04d  %3d.%d  %2d.%d\n",
                          year, month, day, random.below(24), random.below(60), random.below(60), random.below(10),
                          random.below(2) ? '+' : '-', random.below(90), random.below(60), random.below(60),
                          random.below(4), random.below(10000), random.below(4), random.below(10000),
                          random.below(180), random.below(10), 8 + random.below(12), random.below(10));
        else
            std::snprintf(text, sizeof text, "%04dP         C%d %02d %02d.%05d %02d %02d %02d.%02d %c%02d %02d %02d.%d          %2d.%d T      %03d\n",
                          1 + random.below(400), year, month, day, random.below(100000), random.below(24),
                          random.below(60), random.below(60), random.below(100), random.below(2) ? '+' : '-',
                          random.below(90), random.below(60), random.below(60), random.below(10), 12 + random.below(9),
                          random.below(10), random.below(1000));
        out += text;
    }
}

// A block that gives no row, then the text of a circular before the next heading.
void stranded_block(random_bits& random, std::string& out)
{
    // The searches below begin here, so they find this block's labels and not those of blocks
    // already in out.
    std::size_t start = out.size();
    comet_block(random, out, false);
    if (random.below(2) == 0) {
        // The node past 360: the value check refuses the block.
        std::size_t node = out.find("Node = ", start) + 7;
        // Replaces only the figure, up to the next blank or line end: "Node = 123.4567" becomes
        // "Node = 375.5".
        out.replace(node, out.find_first_of(" \n", node) - node, "375.5");
    } else {
        // The q line lost.
        std::size_t q = out.find("     q = ", start);
        // The + 1 takes the line feed too, so no empty line is left behind. Incl. stands on the
        // same line and goes with q.
        out.erase(q, out.find('\n', q) + 1 - q);
    }
    // Counts 20 to 80 calls of circular_text, which can come to many more lines.
    for (int lines = 20 + random.below(61); lines > 0; --lines)
        circular_text(random, out);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string mode = argc == 4 ? argv[3] : "typical";
    const std::string modes[] = {"typical", "inner", "dense", "prose", "lost", "circular", "ephemerides", "stranded",
                                 "two-columns", "side-by-side", "minor-planet", "label-lines"};
    // The argument count and the mode are checked before anything is written, so a wrong call
    // leaves standard output empty.
    if ((argc != 3 && argc != 4) || std::find(std::begin(modes), std::end(modes), mode) == std::end(modes)) {
        std::fputs("usage: generate_elements SEED BYTES [typical|inner|dense|prose|lost|circular|ephemerides|stranded|"
                   "two-columns|side-by-side|minor-planet|label-lines]\n",
                   stderr);
        return 2;
    }
    // The + 1 gives seed 0 a state other than 0, which the generator needs. Seeds 1 and 2 start
    // from 2654435762 and 5308871523.
    random_bits random{std::strtoull(argv[1], nullptr, 10) * 2654435761u + 1};
    unsigned long long wanted = std::strtoull(argv[2], nullptr, 10);
    std::string out;
    unsigned long long written = 0;
    // Fillers still to come before the next block. It starts at 0 so that the text opens with a
    // block, and lives outside the loop so that the spacing carries on from one buffer to the
    // next.
    int until_block = 0;
    while (written < wanted) {
        out.clear();
        // Whole units are added until the buffer passes 1 MiB, so memory stays small however many
        // bytes are wanted.
        while (out.size() < (1 << 20)) {
            if (mode == "dense") {
                dense_block(random, out);
            } else if (mode == "lost") {
                lost_block(random, out);
            } else if (mode == "two-columns") {
                two_columns_block(random, out);
            } else if (mode == "side-by-side") {
                side_by_side_block(random, out);
            } else if (mode == "minor-planet") {
                minor_planet_block(random, out);
            } else if (mode == "label-lines") {
                label_lines_block(random, out);
            } else if (mode == "stranded") {
                // The modes above and this one add a block on every pass and never touch
                // until_block.
                stranded_block(random, out);
            } else if (mode == "ephemerides" && until_block-- == 0) {
                // The test of the mode comes before the decrement, so only the running mode counts
                // down. A count of 3 lets three fillers through, at 3, 2 and 1, and the block
                // comes at 0.
                comet_block(random, out, false);
                until_block = 1 + random.below(3);
            } else if (mode == "ephemerides") {
                flush_left_rows(random, out);
            } else if (mode == "circular" && until_block-- == 0) {
                comet_block(random, out, false);
                until_block = 4 + random.below(8);
            } else if (mode == "circular") {
                circular_text(random, out);
            } else if (mode != "prose" && until_block-- == 0) {
                // Only typical, inner and prose get this far, and prose never counts, so it always
                // falls through to the plain line.
                comet_block(random, out, mode == "inner");
                until_block = 10 + random.below(31);
            } else {
                prose_line(random, out);
            }
        }
        // Cuts at the last line feed that fits, so the output never exceeds BYTES or ends inside a
        // line. With 100 bytes left and line feeds at 59 and 119, 60 bytes are kept. If no line
        // fits, rfind gives npos, and adding 1 wraps it to 0, which empties the buffer.
        if (out.size() > wanted - written)
            out.resize(out.rfind('\n', wanted - written - 1) + 1);
        if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
            return 1;
        written += out.size();
        // After a cut the loop may run again to fill the last bytes with short lines. Once not
        // even the first line fits, the run ends here, a little under BYTES.
        if (out.empty())
            break;
    }
    // Bytes may still sit in the stream's buffer, so a failure such as a full disk may show only
    // at this flush.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
