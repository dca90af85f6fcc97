// builtin_names.cpp — the built-in name table and what is derived from it.
#include "core/tree/builtin_names.h"

#include <algorithm>
#include <string>

#include "error/never.h"

namespace tovarn {

namespace {

using F = BuiltinFamily;
// The third field of a row: a row given kUnlisted is left out of builtin_list_text(), yet
// find_builtin_id() still finds it, since the lookup never reads `listed` (as with "has_previous",
// "is_even" or "replace_re").
constexpr bool kUnlisted = false;

// Sorted by name (checked below): the id of a built-in is its row.
constexpr BuiltinName kBuiltinNames[] = {
    {"abs", F::Numbers},
    {"absolute_template_name", F::Hashes},
    {"ancestors", F::Nodes},
    {"api", F::Hashes},
    {"blank_to_null", F::Existence},
    {"boolean", F::Strings},
    {"byte", F::Numbers},
    {"c", F::Numbers},
    {"c_lower_case", F::Strings},
    {"c_upper_case", F::Strings},
    {"cap_first", F::Strings},
    {"capitalize", F::Strings},
    {"ceiling", F::Numbers},
    {"children", F::Nodes},
    {"chop_linebreak", F::Strings},
    {"chunk", F::Sequences},
    {"cn", F::Numbers},
    {"contains", F::Strings},
    {"counter", F::LoopVariables},
    {"date", F::Dates},
    {"date_if_unknown", F::Dates},
    {"datetime", F::Dates},
    {"datetime_if_unknown", F::Dates},
    {"default", F::Existence},
    {"double", F::Numbers},
    {"drop_while", F::Sequences},
    {"empty_to_null", F::Existence},
    {"ends_with", F::Strings},
    {"ensure_ends_with", F::Strings},
    {"ensure_starts_with", F::Strings},
    {"esc", F::OutputFormats},
    {"eval", F::Strings},
    {"eval_json", F::Strings},
    {"exists", F::Existence},
    {"filter", F::Sequences},
    {"first", F::Sequences},
    {"float", F::Numbers},
    {"floor", F::Numbers},
    {"groups", F::Regexps},
    {"has_api", F::Types},
    {"has_content", F::Existence},
    {"has_next", F::LoopVariables},
    {"has_previous", F::LoopVariables, kUnlisted},
    {"html", F::Escaping},
    {"if_exists", F::Existence},
    {"index", F::LoopVariables},
    {"index_of", F::Strings},
    {"int", F::Numbers},
    {"interpret", F::Strings},
    {"is_boolean", F::Types},
    {"is_collection", F::Types},
    {"is_collection_ex", F::Types},
    {"is_date", F::Types},
    {"is_date_like", F::Types},
    {"is_date_only", F::Types},
    {"is_datetime", F::Types},
    {"is_directive", F::Types},
    {"is_enumerable", F::Types},
    {"is_even", F::LoopVariables, kUnlisted},
    {"is_even_item", F::LoopVariables},
    {"is_first", F::LoopVariables},
    {"is_hash", F::Types},
    {"is_hash_ex", F::Types},
    {"is_indexable", F::Types},
    {"is_infinite", F::Numbers},
    {"is_lambda", F::Types, kUnlisted},
    {"is_last", F::LoopVariables},
    {"is_macro", F::Types},
    {"is_markup_output", F::Types},
    {"is_method", F::Types},
    {"is_nan", F::Numbers},
    {"is_node", F::Types},
    {"is_nothing", F::Types, kUnlisted},
    {"is_number", F::Types},
    {"is_odd", F::LoopVariables, kUnlisted},
    {"is_odd_item", F::LoopVariables},
    {"is_sequence", F::Types},
    {"is_string", F::Types},
    {"is_time", F::Types},
    {"is_transform", F::Types},
    {"is_unknown_date_like", F::Types},
    {"iso", F::Dates},
    {"iso_fz", F::Dates, kUnlisted},
    {"iso_h", F::Dates},
    {"iso_h_nz", F::Dates},
    {"iso_local", F::Dates},
    {"iso_local_h", F::Dates},
    {"iso_local_h_nz", F::Dates},
    {"iso_local_m", F::Dates},
    {"iso_local_m_nz", F::Dates},
    {"iso_local_ms", F::Dates},
    {"iso_local_ms_nz", F::Dates},
    {"iso_local_nz", F::Dates},
    {"iso_m", F::Dates},
    {"iso_m_nz", F::Dates},
    {"iso_ms", F::Dates},
    {"iso_ms_nz", F::Dates},
    {"iso_nz", F::Dates},
    {"iso_utc", F::Dates},
    {"iso_utc_fz", F::Dates},
    {"iso_utc_h", F::Dates},
    {"iso_utc_h_nz", F::Dates},
    {"iso_utc_m", F::Dates},
    {"iso_utc_m_nz", F::Dates},
    {"iso_utc_ms", F::Dates},
    {"iso_utc_ms_nz", F::Dates},
    {"iso_utc_nz", F::Dates},
    {"item_cycle", F::LoopVariables},
    {"item_parity", F::LoopVariables},
    {"item_parity_cap", F::LoopVariables},
    {"j_string", F::Escaping},
    {"join", F::Sequences},
    {"js_string", F::Escaping},
    {"json_string", F::Escaping},
    {"keep_after", F::Strings},
    {"keep_after_last", F::Strings},
    {"keep_before", F::Strings},
    {"keep_before_last", F::Strings},
    {"keys", F::Hashes},
    {"last", F::Sequences},
    {"last_index_of", F::Strings},
    {"left_pad", F::Strings},
    {"length", F::Strings},
    {"long", F::Numbers},
    {"lower_abc", F::Numbers},
    {"lower_case", F::Strings},
    {"map", F::Sequences},
    {"markup_string", F::OutputFormats},
    {"matches", F::Regexps},
    {"max", F::Sequences},
    {"min", F::Sequences},
    {"namespace", F::Hashes},
    {"new", F::Callables},
    {"next_sibling", F::Nodes},
    {"no_esc", F::OutputFormats},
    {"node_name", F::Nodes},
    {"node_namespace", F::Nodes},
    {"node_type", F::Nodes},
    {"number", F::Strings},
    {"number_to_date", F::Dates},
    {"number_to_datetime", F::Dates},
    {"number_to_time", F::Dates},
    {"parent", F::Nodes},
    {"previous_sibling", F::Nodes},
    {"remove_beginning", F::Strings},
    {"remove_ending", F::Strings},
    {"replace", F::Regexps},
    {"replace_re", F::Regexps, kUnlisted},
    {"reverse", F::Sequences},
    {"right_pad", F::Strings},
    {"root", F::Nodes},
    {"round", F::Numbers},
    {"rtf", F::Escaping},
    {"seq_contains", F::Sequences},
    {"seq_index_of", F::Sequences},
    {"seq_last_index_of", F::Sequences},
    {"sequence", F::Sequences},
    {"short", F::Numbers},
    {"size", F::Sequences},
    {"sort", F::Sequences},
    {"sort_by", F::Sequences},
    {"split", F::Regexps},
    {"starts_with", F::Strings},
    {"string", F::Numbers},
    {"substring", F::Strings},
    {"switch", F::Types},
    {"take_while", F::Sequences},
    {"then", F::Types},
    {"time", F::Dates},
    {"time_if_unknown", F::Dates},
    {"trim", F::Strings},
    {"trim_to_null", F::Existence},
    {"truncate", F::Strings},
    {"truncate_c", F::Strings},
    {"truncate_c_m", F::Strings},
    {"truncate_m", F::Strings},
    {"truncate_w", F::Strings},
    {"truncate_w_m", F::Strings},
    {"uncap_first", F::Strings},
    {"upper_abc", F::Numbers},
    {"upper_case", F::Strings},
    {"url", F::Escaping},
    {"url_path", F::Escaping},
    {"values", F::Hashes},
    {"web_safe", F::Escaping},
    {"with_args", F::Callables},
    {"with_args_last", F::Callables},
    {"word_list", F::Strings},
    {"xhtml", F::Escaping},
    {"xml", F::Escaping},
};

// A strict `<` between every pair of neighbours proves two things in one pass: the rows are in
// ascending order, and no name appears twice, since equal neighbours fail `<`. find_builtin_id's
// binary search and the rule that a built-in's id is its row both depend on this. A name that is a
// prefix of another sorts first, as "is_even" before "is_even_item".
constexpr bool sorted_and_unique() {
  for (size_t i = 1; i < std::size(kBuiltinNames); ++i)
    if (!(kBuiltinNames[i - 1].name < kBuiltinNames[i].name)) return false;
  return true;
}
// Checked while compiling, so a row out of place stops the build. Without the check, lookups near
// that row would miss without any error.
static_assert(sorted_and_unique(), "keep the built-in table sorted by name, each name once");

// Joins the listed names with commas and starts a new line each time the first letter changes. For
// example, "abs", "absolute_template_name", "ancestors" and "api" give "abs,
// absolute_template_name, ancestors, api,\nblank_to_null, boolean, …". `letter` starts at 0, which
// marks that nothing has been written yet, so no separator goes before the first name.
std::string make_list_text() {
  std::string text;
  char letter = 0;
  for (const BuiltinName& b : kBuiltinNames) {
    if (!b.listed) continue;
    // The separator goes before every name except the first. Unlisted rows are skipped before this
    // line, so they never update `letter` and never start a new line.
    if (letter) text += b.name[0] == letter ? ", " : ",\n";
    letter = b.name[0];
    text += b.name;
  }
  return text;
}

}  // namespace

// Returns the snake_case family names. The switch covers every enumerator that kBuiltinNames uses,
// so a valid family always returns from inside the switch.
std::string_view builtin_family_name(BuiltinFamily family) {
  switch (family) {
    case F::Types: return "types";
    case F::Strings: return "strings";
    case F::Escaping: return "escaping";
    case F::Regexps: return "regexps";
    case F::Sequences: return "sequences";
    case F::Numbers: return "numbers";
    case F::Dates: return "dates";
    case F::Existence: return "existence";
    case F::Hashes: return "hashes";
    case F::LoopVariables: return "loop_variables";
    case F::Callables: return "callables";
    case F::OutputFormats: return "output_formats";
    case F::Nodes: return "nodes";
  }
  // Only a value outside the enumerators can reach this line, for example one cast from an
  // integer. The "?" keeps a return value on every path.
  NOT_REACHED("every family is listed above");
  return "?";
}

// A view of the whole static table in id order, so entry i is the built-in with id i. The table
// lives for the whole program, so the span never dangles.
std::span<const BuiltinName> builtin_names() { return kBuiltinNames; }

// A binary search over the sorted table. lower_bound finds the first row whose name is not less
// than `snake_name`. The equality check is still needed, because when the name is absent that row
// is simply the next name: "is_eve" lands on "is_even" and yields nothing. On a match, the id is
// the row's offset, so "abs" gives 0 and "absolute_template_name" gives 1.
std::optional<BuiltinId> find_builtin_id(std::string_view snake_name) {
  auto it = std::lower_bound(std::begin(kBuiltinNames), std::end(kBuiltinNames), snake_name,
                             [](const BuiltinName& b, std::string_view n) { return b.name < n; });
  if (it == std::end(kBuiltinNames) || it->name != snake_name) return std::nullopt;
  return static_cast<BuiltinId>(it - std::begin(kBuiltinNames));
}

// The text is built on the first call only and held in a function-local static. Later calls reuse
// it, and the returned view stays valid for the rest of the program.
std::string_view builtin_list_text() {
  static const std::string text = make_list_text();
  return text;
}

}  // namespace tovarn
