// Writes a large, realistic element text. The same seed and mode give the
// same bytes. Modes:
//   typical  prose lines of 40 to 80 bytes with a comet block every 10 to 40 lines
//   inner    the same, with prose, an epoch and notes inside each block before its time line
//   dense    blocks back to back in aligned columns: periodic, long-period and parabolic
//   prose    prose lines only
//   lost     blocks that each give no row: a heading and a time line alone
//
//   generate_elements SEED BYTES [MODE] > file
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct random_bits {
    std::uint64_t state;
    std::uint64_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    int below(int limit) { return static_cast<int>(next() % static_cast<std::uint64_t>(limit)); }
};

const char* const words[] = {
    "the", "comet", "was", "observed", "near", "perihelion", "with", "a", "faint", "tail",
    "nucleus", "magnitude", "brightened", "by", "two", "observers", "report", "coma", "diameter",
    "arcmin", "elements", "from", "observations", "between", "and", "residuals", "are", "small",
    "ephemeris", "follows", "position", "angle", "of", "condensed", "diffuse", "astrometric",
};
const char* const months[] = {"Jan.", "Feb.", "Mar.", "Apr.", "May", "June",
                              "July", "Aug.", "Sept.", "Oct.", "Nov.", "Dec."};

void prose_line(random_bits& random, std::string& out)
{
    std::size_t start = out.size();
    std::size_t length = 40 + static_cast<std::size_t>(random.below(41));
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
    std::size_t start = out.size();
    out += std::to_string(random.below(whole));
    out += '.';
    for (int i = 0; i < decimals; ++i)
        out += static_cast<char>('0' + random.below(10));
    return std::strtod(out.c_str() + start, nullptr);
}

void fixed(std::string& out, double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    out += text;
}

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
    out += "     T = " + std::to_string(1900 + random.below(200)) + " " + months[random.below(12)] + " " +
           std::to_string(1 + random.below(28)) + "." + std::to_string(1000 + random.below(9000)) +
           " TT     Peri. = ";
    number(random, out, 360, 4);
    out += kind == 2 ? "\n                              Node  = " : "\n     e = ";
    double e = 1;
    if (kind != 2) {
        e = number(random, out, 1, 6);
        out += "               Node  = ";
    }
    number(random, out, 360, 4);
    out += "   (2000.0)\n     q = ";
    double q = number(random, out, 5, 6);
    out += "               Incl. = ";
    number(random, out, 180, 4);
    out += '\n';
    if (kind == 0)
        period_line(out, q, e);
}

void comet_block(random_bits& random, std::string& out, bool inner_lines)
{
    bool periodic = random.below(3) == 0;
    heading(random, out, periodic);
    for (int i = random.below(3); i > 0; --i)
        prose_line(random, out);
    if (inner_lines) {
        for (int i = 2 + random.below(6); i > 0; --i)
            prose_line(random, out);
        out += "     Epoch = " + std::to_string(1900 + random.below(200)) + " " + months[random.below(12)] +
               " 1.0 TT\n";
    }
    out += "     T = " + std::to_string(1900 + random.below(200)) + " " + months[random.below(12)] +
           " " + std::to_string(1 + random.below(28)) + "." + std::to_string(random.below(10000)) +
           " TT   Peri. = ";
    number(random, out, 360, 4);
    bool eccentric = periodic || random.below(2) == 0;
    out += eccentric ? "\n     e = " : "\n     ";
    double e = 1;
    if (eccentric) {
        e = number(random, out, 1, 6);
        out += "   ";
    }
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
    heading(random, out, false);
    out += "     T = " + std::to_string(1900 + random.below(200)) + " " + months[random.below(12)] + " " +
           std::to_string(1 + random.below(28)) + ".5 TT   Peri. = ";
    number(random, out, 360, 4);
    out += "\n\n";
}

}  // namespace

int main(int argc, char** argv)
{
    std::string mode = argc == 4 ? argv[3] : "typical";
    if ((argc != 3 && argc != 4) ||
        (mode != "typical" && mode != "inner" && mode != "dense" && mode != "prose" && mode != "lost")) {
        std::fputs("usage: generate_elements SEED BYTES [typical|inner|dense|prose|lost]\n", stderr);
        return 2;
    }
    random_bits random{std::strtoull(argv[1], nullptr, 10) * 2654435761u + 1};
    unsigned long long wanted = std::strtoull(argv[2], nullptr, 10);
    std::string out;
    unsigned long long written = 0;
    int until_block = 0;
    while (written < wanted) {
        out.clear();
        while (out.size() < (1 << 20)) {
            if (mode == "dense") {
                dense_block(random, out);
            } else if (mode == "lost") {
                lost_block(random, out);
            } else if (mode != "prose" && until_block-- == 0) {
                comet_block(random, out, mode == "inner");
                until_block = 10 + random.below(31);
            } else {
                prose_line(random, out);
            }
        }
        if (out.size() > wanted - written)
            out.resize(out.rfind('\n', wanted - written - 1) + 1);
        if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
            return 1;
        written += out.size();
        if (out.empty())
            break;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
