// fuzz_model.h — what the fuzz targets share: the data model every rendered
// input runs against (nested hashes, sequences, numbers of every kind,
// strings, booleans and dates) and one bounded render of a source text.
// Header-only so that each target and its corpus replay build from one file.
#pragma once

#include <string>
#include <string_view>

#include "cache/configuration.h"
#include "core/environment.h"
#include "parser/grammar.h"
#include "template/charset.h"
#include "template/simple_hash.h"
#include "template/t_model.h"
#include "core/tree/template.h"

namespace tovarn::fuzz {

inline TModel date_of(int64_t epoch_seconds, DateKind kind) {
  DateValue d;
  d.epoch_seconds = epoch_seconds;
  d.kind = kind;
  return TModel::from_date(d);
}

// Rebuilt per input so that no state leaks between runs.
// `a` and `t` carry the text built-in target's argument and subject.
inline TModel make_data(std::string_view a = {}, std::string_view t = {}) {
  OrderedHash inner;
  inner.put("x", TModel::from_int(7));
  inner.put("label", TModel::from_scalar("<b>&\"'"));
  inner.put("flag", TModel::from_boolean(true));
  inner.put("seq", TModel::from_sequence({TModel::from_scalar("a"), TModel::from_scalar("b")}));

  OrderedHash root;
  root.put("name", TModel::from_scalar("World"));
  root.put("empty", TModel::from_scalar(""));
  root.put("text", TModel::from_scalar("The quick brown fox, 12.5 jumps over 3 dogs"));
  root.put("json", TModel::from_scalar(R"({"a": [1, 2.5, "x", null, true], "b": {"c": -3e2}})"));
  root.put("n", TModel::from_int(42));
  root.put("neg", TModel::from_int(-3));
  root.put("big", TModel::from_long(9007199254740993LL));
  root.put("dec", TModel::from_number(TNumber::from_big_decimal(BigDecimal(BigInteger(12345), 3))));
  root.put("dbl", TModel::from_number(TNumber::from_double(0.1)));
  root.put("yes", TModel::from_boolean(true));
  root.put("no", TModel::from_boolean(false));
  root.put("when", date_of(1700000000, DateKind::DateTime));
  root.put("day", date_of(1600000000 - 1600000000 % 86400, DateKind::Date));
  root.put("clock", date_of(45296, DateKind::Time));
  root.put("seq", TModel::from_sequence({TModel::from_int(1), TModel::from_scalar("two"), TModel::from_int(3)}));
  root.put("nums", TModel::from_sequence({TModel::from_int(5), TModel::from_int(-2), TModel::from_int(9)}));
  root.put("user", TModel::from_hash(std::move(inner)));
  root.put("a", TModel::from_scalar(std::string(a)));
  root.put("t", TModel::from_scalar(std::string(t)));
  return TModel::from_hash(std::move(root));
}

// Parses and renders `source`, each run under a time budget so that a slow
// input ends as an error rather than as a libFuzzer timeout.
inline void render(std::string_view source, std::string_view arg = {}, std::string_view subject = {}) {
  Rc<Configuration> cfg = Configuration::create();
  cfg->settings.max_render_time = 2;
  Result<Rc<Template>> t = parse_template(cfg, "f.tvl", source);
  if (!t.ok()) return;
  std::string out;
  Status st = process_template(t.value(), make_data(arg, subject), out);
  (void)st;
}

}  // namespace tovarn::fuzz
