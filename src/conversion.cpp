/*
 * Sets up, runs and sums up one conversion, and gathers the lines that explain lost blocks.
 * start_run has to come first: it puts the sinks and settings into the run_state, which
 * convert_input then hands to one of the two readings, and outcome_of picks the failure flags and
 * counts out of it afterwards. Explanations take a side path: explain_into words a lost block into
 * a text buffer, which is written once it holds a block's worth, after every line if so set, or
 * when the caller flushes it.
 */
#include "conversion.hpp"

#include <memory>
#include <new>

namespace cometcsv {

reading reading_for(bool labels, output_format format)
{
    // The format can overrule the user: one that needs the equinox or tells where gets the label
    // reading even without --labels.
    return labels || entry_of(format).needs_equinox || entry_of(format).tells_where ? reading::by_labels
                                                                                   : reading::by_position;
}

void start_run(run_state& state, const run_settings& settings, byte_source source, byte_sink sink,
               lost_block_sink lost)
{
    // Not zeroed: the buffers are written before they are read. A long
    // line's buffer is kept from run to run.
    std::unique_ptr<char[]> long_line = std::move(state.input.long_line);
    std::size_t long_line_capacity = state.input.long_line_capacity;
    // Destroying the state and building it again in the same storage puts every default back. The
    // kept buffer has to be moved out before and back in after, or it would be freed here.
    state.~run_state();
    new (&state) run_state;
    state.input.long_line = std::move(long_line);
    state.input.long_line_capacity = long_line_capacity;
    state.chosen_reading = settings.chosen;
    state.input.source = source;
    state.output.sink = sink;
    state.output.format = settings.format;
    state.output.given_equinox = settings.given_equinox;
    state.output.source = settings.source;
    state.lost_blocks = lost;
}

void convert_input(run_state& state)
{
    if (state.chosen_reading == reading::by_labels)
        read_by_labels(state.input, state.by_labels, state.output, state.lost_blocks);
    else
        convert_elements(state.input, state.by_position, state.output, state.lost_blocks);
    // The last rows still lie in the buffer, as it need not be full when the input ends.
    flush_output(state.output);
}

void run_conversion(run_state& state)
{
    if (!write_header(state.output.format, state.output.sink))
        state.output.failed = true;
    convert_input(state);
}

run_outcome outcome_of(const run_state& state)
{
    run_outcome outcome{state.input.failed, state.output.failed, state.output.record_count};
    outcome.without_equinox = state.output.without_equinox;
    return outcome;
}

namespace {

void flush_when_due(explanation_output& out)
{
    if (out.flush_every_line || out.text.size() >= output_block_size)
        flush_explanations(out);
}

}  // namespace

void add_explanation(explanation_output& out, const lost_block& lost)
{
    out.word(out.text, lost, out.source);
    flush_when_due(out);
}

void add_explanation_text(explanation_output& out, std::string_view lines)
{
    out.text += lines;
    flush_when_due(out);
}

void flush_explanations(explanation_output& out)
{
    // Once the rows cannot be written, nothing more is told of them.
    bool rows_failed = out.rows_failed && *out.rows_failed;
    if (!out.failed && !rows_failed && !out.text.empty() && !out.sink.write(out.sink.context, out.text.data(), out.text.size()))
        out.failed = true;
    // Cleared even when nothing was written, so the text does not pile up after a failure.
    out.text.clear();
}

void explain_into(void* context, const lost_block& lost)
{
    add_explanation(*static_cast<explanation_output*>(context), lost);
}

}  // namespace cometcsv
