/*
 * Gives the tests two ways to convert text. In process, a run_state is started with callbacks that
 * take its bytes from a memory_input and append its output to a memory_output. As a separate
 * program, start_child spawns it with output going to files, and finish_child must follow to wait
 * for the exit and read those files back. Both capture files and test files live in numbered
 * directories under one scratch root, shared through statics in temporary_directory.
 */
#include "support.hpp"

#include "driver.hpp"
#include "line_input.hpp"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace cometcsv::testing {
namespace {

// Follows the convention of read(): a positive count, 0 at the end of input, -1 for an error. The
// position kept in the input carries over from call to call.
long read_memory(void* context, char* buffer, std::size_t capacity)
{
    auto& input = *static_cast<memory_input*>(context);
    // The count goes up before the comparison, so the first read is number 1. The second condition
    // is needed because with fail_on_read at 0 the first one holds on every read.
    if (++input.reads >= input.fail_on_read && input.fail_on_read != 0)
        return -1;
    std::size_t left = input.bytes.size() - input.position;
    if (left == 0)
        return input.fail_at_end ? -1 : 0;
    std::size_t count = std::min(left, capacity);
    if (input.chunk != 0)
        count = std::min(count, input.chunk);
    input.bytes.substr(input.position, count).copy(buffer, count);
    input.position += count;
    return static_cast<long>(count);
}

// A failing write is counted but stores nothing, so the collected bytes are exactly those of the
// writes that succeeded.
bool write_memory(void* context, const char* bytes, std::size_t size)
{
    auto& output = *static_cast<memory_output*>(context);
    ++output.writes;
    if (output.fail_on_write != 0 && output.writes >= output.fail_on_write)
        return false;
    output.bytes.append(bytes, size);
    return true;
}

std::string read_descriptor(int descriptor)
{
    std::string bytes;
    char buffer[65536];
    for (ssize_t got; (got = read(descriptor, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(got));
    return bytes;
}

void collect_explanation(void* context, const lost_block& lost)
{
    append_explanation(*static_cast<std::string*>(context), lost);
}

// An output shorter than the header, as after a failed first write, gives an empty string: without
// the min, substr would throw.
std::string without_header(const std::string& output)
{
    return output.substr(std::min(output.size(), csv_header.size()));
}

}  // namespace

// The state gets pointers to input and output, so both must outlive every use of the state.
void attach(run_state& state, memory_input& input, memory_output& output)
{
    start_run(state, {}, {read_memory, &input}, {write_memory, &output});
}

conversion convert_text(std::string_view bytes, const run_choice& choice)
{
    memory_input input{bytes, choice.chunk};
    memory_output output;
    auto state = std::make_unique<run_state>();
    std::string explanations;
    start_run(*state, {choice.chosen, choice.format, choice.equinox}, {read_memory, &input}, {write_memory, &output},
              choice.explain ? lost_block_sink{collect_explanation, &explanations} : lost_block_sink{});
    run_conversion(*state);
    return {output.bytes, state->output.record_count, state->input.failed, state->output.failed, explanations};
}

conversion convert_text(std::string_view bytes, std::size_t chunk)
{
    return convert_text(bytes, run_choice{reading::by_position, false, chunk});
}

std::string followed_by_window(std::string_view input)
{
    std::string text(input);
    // The emptiness test comes first because back() on an empty string is undefined. An empty
    // input gets no line of its own.
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    // No digit, "=", heading letter or time label: each line ends a block
    // as the end of input would.
    for (std::size_t line = 0; line < 8; ++line)
        text += "    a line of words that no reading takes anything from\n";
    return text;
}

std::string rows_of(std::string_view input, std::size_t chunk)
{
    return without_header(convert_text(input, chunk).output);
}

std::string label_rows_of(std::string_view input)
{
    return without_header(convert_text(input, run_choice{reading::by_labels}).output);
}

std::vector<std::string> lines_of(std::string_view bytes, std::size_t chunk)
{
    memory_input input{bytes, chunk};
    memory_output output;
    auto state = std::make_unique<run_state>();
    attach(*state, input, output);
    std::vector<std::string> lines;
    // Each line is copied into a string of its own, so the result does not depend on the reader's
    // buffer after the next read_line.
    for (std::string_view line; read_line(state->input, line);)
        lines.emplace_back(line);
    return lines;
}

namespace {

// A child with its standard output and error going to files of its own.
struct child_process {
    pid_t pid = -1;
    std::string out_path;
    std::string err_path;
};

// Starts argv with standard input from input_descriptor (empty when it is
// -1); other_end is closed in the child so that a pipe sees its end.
child_process start_child(char* const argv[], int input_descriptor = -1, int other_end = -1)
{
    std::string captures = temporary_directory();
    child_process child{-1, captures + "/stdout", captures + "/stderr"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input_descriptor < 0)
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, input_descriptor, 0);
    // If the child kept its copy of the pipe's write end, its reads would never report the end of
    // input, even after the parent closed its own.
    if (other_end >= 0)
        posix_spawn_file_actions_addclose(&actions, other_end);
    // Files, unlike pipes, take any amount of output without the parent having to drain them while
    // the child runs.
    posix_spawn_file_actions_addopen(&actions, 1, child.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, child.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv, environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// A normal exit gives its own code and a death by signal gives 128 plus the signal number, as a
// shell does: signal 11 becomes 139. A child that never started keeps status -1.
program_run finish_child(const child_process& child)
{
    program_run run;
    if (child.pid > 0) {
        int status = 0;
        waitpid(child.pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    run.out = read_file(child.out_path);
    run.err = read_file(child.err_path);
    return run;
}

}  // namespace

program_run run_shell(const std::string& script, const std::string& directory)
{
    // Must be set before the spawn, which hands the current environ to the shell. The directory is
    // put between single quotes below, so it must not contain one.
    setenv("COMETCSV", COMETCSV_BINARY, 1);
    std::string command = "cd '" + directory + "' && " + script;
    char shell[] = "/bin/sh", flag[] = "-c";
    char* argv[] = {shell, flag, command.data(), nullptr};
    return finish_child(start_child(argv));
}

program_run run_through_pipe(std::string_view input, std::size_t write_size, bool non_blocking)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return {};
    if (non_blocking)
        fcntl(pipe_ends[0], F_SETFL, fcntl(pipe_ends[0], F_GETFL) | O_NONBLOCK);
    char program[] = COMETCSV_BINARY;
    char* argv[] = {program, nullptr};
    child_process child = start_child(argv, pipe_ends[0], pipe_ends[1]);
    // With the parent's read end closed, a write fails once the child is gone instead of filling a
    // pipe nobody reads. The signal is ignored only after the spawn, since an ignored signal would
    // stay ignored in the child.
    close(pipe_ends[0]);
    // A child that stops reading must fail its test, not end the test program.
    auto previous_handler = signal(SIGPIPE, SIG_IGN);
    if (non_blocking)
        usleep(200 * 1000);
    // A write may take fewer bytes than asked, so the position moves by what was written. Ten
    // bytes with write_size 7 go out as 7 and then 3.
    for (std::size_t at = 0; child.pid > 0 && at < input.size();) {
        ssize_t written = write(pipe_ends[1], input.data() + at, std::min(write_size, input.size() - at));
        if (written <= 0)
            break;
        at += static_cast<std::size_t>(written);
    }
    // Closing the write end is what ends the child's input. It must come before finish_child, or
    // each process would wait for the other.
    close(pipe_ends[1]);
    signal(SIGPIPE, previous_handler);
    return finish_child(child);
}

// A file that cannot be opened reads as empty, so callers cannot tell the two apart.
std::string read_file(const std::string& path)
{
    int descriptor = open(path.c_str(), O_RDONLY);
    if (descriptor < 0)
        return {};
    std::string bytes = read_descriptor(descriptor);
    close(descriptor);
    return bytes;
}

void write_file(const std::string& path, std::string_view bytes)
{
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string temporary_directory()
{
    // One root per test process, removed when the process ends. The removal
    // lives in the root's own destructor: a separate exit handler would run
    // after the path is already destroyed and remove nothing.
    struct scratch_root {
        std::filesystem::path path;
        ~scratch_root()
        {
            // The overload taking an error code does not throw on a failed removal; an exception
            // leaving a destructor would end the process.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    // The lambda's result is built directly in root. A temporary copy would delete the new
    // directory in its own destructor.
    static const scratch_root root = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "cometcsv-test-XXXXXX").string();
        return scratch_root{mkdtemp(pattern.data())};
    }();
    static int next = 0;
    std::filesystem::path directory = root.path / std::to_string(next++);
    std::filesystem::create_directory(directory);
    return directory.string();
}

std::string source_path(const std::string& relative)
{
    return std::string(COMETCSV_SOURCE_DIR) + "/" + relative;
}

}  // namespace cometcsv::testing
