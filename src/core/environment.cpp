// environment.cpp — creating a run, the run loop, output and capture, the
// instruction stack, variable lookup and the template exception handler.
#include "core/environment.h"

#include <algorithm>
#include <array>
#include <sstream>

#include "core/exec.h"
#include "core/directives/iterator_block.h"
#include "core/tree/dollar_variable.h"
#include "core/directives/macro_def.h"
#include "core/directives/macro_frame.h"
#include "cache/template_name_format.h"
#include "core/output_format.h"
#include "core/hints.h"
#include "template/charset.h"
#include "template/utility.h"
#include "cache/configuration.h"
#include "error/never.h"

namespace tovarn {

// ---- Namespace -------------------------------------------------------------

std::optional<TModel> Namespace::get_member(std::string_view name) const {
  if (vars_.empty() && macros_.empty()) return std::nullopt;  // the common case for the global namespace
  if (auto v = get_variable_only(name)) return v;
  if (Rc<MacroDef> m = get_macro(name)) return macro_value(m);
  return std::nullopt;
}

std::optional<TModel> Namespace::get_variable_only(std::string_view name) const {
  auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

Rc<MacroDef> Namespace::get_macro(std::string_view name) const {
  auto it = macros_.find(name);
  return it == macros_.end() ? Rc<MacroDef>() : it->second;
}

namespace {

// A namespace seen as a value: its variables, then its macros as macro values.
class NamespaceModel final : public ModelObject {
 public:
  explicit NamespaceModel(Rc<Namespace> ns) noexcept
      : ModelObject(ModelKind::Hash, "extended_hash", Cap::Hash | Cap::HashEx), ns_(std::move(ns)) {}
  RefCounted* internal() const noexcept override { return ns_.get(); }
  Result<std::optional<TModel>> hash_get(std::string_view key) const override {
    TRY(ns_->ensure_loaded());
    return ns_->get_member(key);
  }
  Result<bool> hash_is_empty() const override {
    TRY(ns_->ensure_loaded());
    return ns_->vars().empty() && ns_->macros().empty();
  }
  Result<uint64_t> hash_size() const override {
    TRY(ns_->ensure_loaded());
    return uint64_t(names().size());
  }
  Result<std::vector<std::string>> hash_keys() const override {
    TRY(ns_->ensure_loaded());
    return names();
  }

 private:
  // A macro shadowed by a variable of the same name is listed once.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    out.reserve(ns_->vars().size() + ns_->macros().size());
    for (const auto& [name, value] : ns_->vars()) out.push_back(name);
    for (const auto& [name, macro] : ns_->macros())
      if (!ns_->vars().contains(name)) out.push_back(name);
    return out;
  }
  Rc<Namespace> ns_;
};

}  // namespace

TModel namespace_model(const Rc<Namespace>& ns) { return TModel(new NamespaceModel(ns)); }

Namespace* as_namespace(const TModel& value) { return value.internal_as<Namespace>(); }

// ---- Environment -----------------------------------------------------------

namespace {
// A run reserves at most this much from an earlier run's output size, so
// that one huge output does not make every later run of the template take
// as much memory at the start.
constexpr size_t kMaxOutputHint = size_t{4} << 20;
}  // namespace

Environment::Environment(Rc<Template> tpl, TModel data_model)
    : template_(std::move(tpl)),
      data_model_(std::move(data_model)),
      base_settings_(&configuration_of(*template_).settings) {
  if (template_->own_settings) {
    own_settings_ = std::make_unique<Settings>(*base_settings_);
    template_->own_settings->apply_to(*own_settings_);
  }
  start_time_zone_ = settings().time_zone;
  if (const double limit = settings().max_render_time; limit > 0) {
    has_deadline_ = true;
    deadline_ = std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(limit));
  }
  output_.reserve(std::max<size_t>(128, template_->output_size_hint.load(std::memory_order_relaxed)));
  main_ns_ = make_rc<Namespace>(template_->name);
  main_ns_->ns_prefixes() = template_->ns_prefixes;
  for (const auto& [name, macro] : template_->macros) register_macro(*main_ns_, macro);
  current_ns_ = main_ns_;
  global_ns_ = make_rc<Namespace>(template_->name);
  current_template_name_ = &template_->name;
  executing_template_name_ = &template_->name;
  include_names_.push_back(&template_->name);
  auto_escaping_ = initial_auto_escaping(settings());
}

Environment::~Environment() {
  for (const Rc<LazyLibrary>& lazy : lazy_libraries_) lazy->env = nullptr;
  for (const auto& [key, ns] : loaded_libraries_) ns->clear();
  main_ns_->clear();
  global_ns_->clear();
}

Settings& Environment::mutable_settings() {
  integer_format_known_ = false;
  if (!own_settings_) own_settings_ = std::make_unique<Settings>(*base_settings_);
  return *own_settings_;
}

std::string RenderedOutput::spliced() const {
  if (pieces.empty()) return bytes;
  std::string out;
  size_t size = bytes.size();
  for (const StaticPiece& p : pieces) size += p.text.size();
  out.reserve(size);
  size_t at = 0;
  for (const StaticPiece& p : pieces) {
    out.append(bytes, at, p.offset - at);
    out.append(p.text);
    at = p.offset;
  }
  out.append(bytes, at, std::string::npos);
  return out;
}

std::string Environment::output_text() const {
  RenderedOutput o;
  o.bytes = output_;
  o.pieces = static_pieces_;
  return o.spliced();
}

Status Environment::emit_static(std::string_view text) {
  if (text.size() > main_output_limit_ - output_.size()) return output_limit_error();
  static_pieces_.push_back(StaticPiece{output_.size(), text});
  main_output_limit_ -= text.size();
  return ok();
}

Status Environment::hand_over(std::string_view part) {
  Status st = sink_->write(part);
  if (!st.ok()) st.error()->halts_run = true;  // the reader is gone or broken: no recovering
  return st;
}

Status Environment::flush_output() {
  if (!sink_ || capture_ || direct_writers_ != 0) return ok();  // not a safe point
  // Output in another encoding is converted whole at the end, as process()
  // does, so that its text and its failures are the same.
  const std::string& encoding = settings().output_encoding;
  if (!encoding.empty() && !iequals_ascii(encoding, "utf-8")) return ok();
  size_t at = 0;
  for (const StaticPiece& p : static_pieces_) {
    if (p.offset > at) TRY(hand_over(std::string_view(output_).substr(at, p.offset - at)));
    TRY(hand_over(p.text));
    at = p.offset;
  }
  if (at < output_.size()) TRY(hand_over(std::string_view(output_).substr(at)));
  output_.clear();
  static_pieces_.clear();
  main_output_limit_ = kMaxOutputBytes;
  return ok();
}

Status Environment::process(OutputSink& sink) {
  sink_ = &sink;
  flush_at_ = kStreamChunk;
  std::string rest;
  Status st = process(rest);
  if (!st.ok()) return st;
  // process() left the output in `rest` (its tail, and any debug text).
  return hand_over(rest);
}

Status Environment::process(std::string& sink) {
  RenderedOutput out;
  TRY(process(out));
  if (sink.empty() && out.pieces.empty()) sink.swap(out.bytes);
  else sink += out.spliced();
  return ok();
}

Status Environment::process(RenderedOutput& sink_out) {
  std::string& sink = sink_out.bytes;
  if (!data_model_.has(Cap::Hash)) return Error::misc("The data model must be a hash");
  HintsScope fresh(HintsScope::Fresh);
  TRY(do_auto_imports_and_includes());
  RunSignal sig = run(template_->root);
  if (out_of_time_) {  // never partial output, whatever the handler says
    if (sig.kind == RunSignal::Kind::Failed) return std::move(*sig.error);
    return check_deadline();
  }
  switch (sig.kind) {
    case RunSignal::Kind::Failed:
      if (sig.error->halts_run()) return std::move(*sig.error);
      return handle_exception(std::move(*sig.error), sink);
    case RunSignal::Kind::Returned: return Error::misc("<#return> is illegal here (not inside a macro or function)");
    case RunSignal::Kind::Done: break;
    // The parser keeps #break/#continue inside a listing or #switch; a tree
    // built otherwise reports the stray one.
    case RunSignal::Kind::Break:
    case RunSignal::Kind::Continue:
      return handle_exception(Error::loop_control(sig.kind == RunSignal::Kind::Continue), sink);
  }
  template_->output_size_hint.store(std::min(output_.size(), kMaxOutputHint), std::memory_order_relaxed);
  const std::string& encoding = settings().output_encoding;
  if (encoding.empty() || iequals_ascii(encoding, "utf-8")) {  // the common case: no conversion, no copy
    if (sink.empty() && sink_out.pieces.empty()) {
      sink.swap(output_);
      sink_out.pieces.swap(static_pieces_);
      sink_out.template_serial = template_->serial;
      return ok();
    }
    sink += output_text();
    return ok();
  }
  ASSIGN_OR_RETURN(std::string encoded, encode_output(output_text(), encoding));
  sink += encoded;
  return ok();
}


Status Environment::handle_exception(Error e, std::string& sink) {
  const ExceptionHandler handler = settings().template_exception_handler;
  switch (handler) {
    case ExceptionHandler::Rethrow: return e;
    case ExceptionHandler::Ignore: return ok();
    case ExceptionHandler::Debug:
    case ExceptionHandler::HtmlDebug: {
      std::string msg = e.to_user_message();
      sink += "Tovarn template error (DEBUG mode; use RETHROW in production!):\n";
      sink += handler == ExceptionHandler::HtmlDebug ? html_escape(msg) : msg;
      sink += "\n----\n(Java stack trace omitted)";
      return ok();
    }
  }
  NOT_REACHED("every exception handler is listed above");
  return e;
}

namespace {

// The bodies that #if, #sep, #else of a listing and assignment groups hand
// back to the run loop, to run in place before the loop's next element:
// element ranges, innermost last. A few levels live inline; a deeper nesting
// spills to the heap.
class InlinedBodies {
 public:
  bool empty() const { return depth_ == 0; }
  void push(const Element* begin, const Element* end) {
    if (begin == end) return;
    if (depth_ < kInline) inline_[depth_] = {begin, end};
    else spill_.push_back({begin, end});
    ++depth_;
  }
  // The next element of the innermost body, or null when all are done.
  const Element* next() {
    while (depth_ > 0) {
      Range& r = depth_ <= kInline ? inline_[depth_ - 1] : spill_.back();
      if (r.at != r.end) return r.at++;
      if (depth_ > kInline) spill_.pop_back();
      --depth_;
    }
    return nullptr;
  }

 private:
  struct Range {
    const Element* at;
    const Element* end;
  };
  static constexpr size_t kInline = 6;
  std::array<Range, kInline> inline_;
  std::vector<Range> spill_;
  size_t depth_ = 0;
};

}  // namespace

RunSignal Environment::run(const ElementList& elements) {
  if (elements.empty()) {  // an empty loop body still spends time
    Status budget = check_budget();
    if (!budget.ok()) return RunSignal::failed(budget.take_error());
  }
  const Element* at = elements.data();
  const Element* const end = at + elements.size();
  InlinedBodies inlined;
  for (;;) {
    const Element* el;
    if (inlined.empty()) [[likely]] {
      if (at == end) return RunSignal::done();
      el = at++;
    } else if (!(el = inlined.next())) {
      continue;  // the inlined bodies are done: on with the list
    }
    // An interpolation's fused leading text is written outside its frame, as
    // the text element it was; a failure there is located at the text.
    uint32_t line = el->line, column = el->column;
    Status st = maybe_flush();
    if (!st.ok()) [[unlikely]]
      return RunSignal::failed(located_failure(st.take_error(), line, column));
    if (el->kind == ElementKind::DollarVariable && !el->text.empty()) [[likely]] {
      st = emit_text(el->text);
      if (!st.ok()) [[unlikely]] {
        line = el->as<DollarVariable>().text_line;
        column = el->as<DollarVariable>().text_column;
      }
    }
    const bool text_written = st.ok();
    // An interpolation that only reads a value runs no template code, so
    // nothing but an error's trace needs its frame: pushed on failure only.
    const bool lazy_frame = el->kind == ElementKind::DollarVariable && el->as<DollarVariable>().reads_only &&
                            escape_stack_.empty();
    bool pushed = text_written && !lazy_frame && push_instruction_frame(*el);
    // A reading interpolation spends its budget step in the evaluation level
    // every read of a value enters.
    if (text_written && !lazy_frame) st = check_budget();
    // Text and interpolations, most of what a template runs, succeed or fail
    // and nothing else: they report by Status, and the outcome record is
    // built only for a failure.
    bool simple = true;
    if (st.ok()) {
      switch (el->kind) {
        case ElementKind::Text:
        case ElementKind::TextChunk:
        case ElementKind::RawText: st = emit_text(el->text); break;
        case ElementKind::DollarVariable: st = print_dollar_variable(*this, *el); break;
        default: simple = false; break;
      }
    }
    if (simple && st.ok()) [[likely]] {
      if (pushed) pop_instruction_frame();
      continue;
    }
    if (simple && lazy_frame && text_written) pushed = push_instruction_frame(*el);
    ExecOutcome out = simple ? ExecOutcome::failed(st.take_error()) : exec(*el);
    switch (out.kind) {
      case ExecOutcome::Kind::Normal:
        break;
      case ExecOutcome::Kind::Inline:
        inlined.push(out.list->data(), out.list->data() + out.list->size());
        break;
      case ExecOutcome::Kind::InlineOne:
        inlined.push(out.one, out.one + 1);
        break;
      case ExecOutcome::Kind::Failed: {
        Error e = std::move(*out.error);
        RunSignal sig;
        if (e.kind() == ErrorKind::LoopControl) {
          // A #break/#continue that crossed a host directive's body as an error.
          if (pushed) pop_instruction_frame();
          sig.kind = e->is_continue ? RunSignal::Kind::Continue : RunSignal::Kind::Break;
          return sig;
        }
        e = located_failure(std::move(e), line, column);
        if (pushed) pop_instruction_frame();
        sig.kind = RunSignal::Kind::Failed;
        sig.error.emplace(std::move(e));
        return sig;
      }
      case ExecOutcome::Kind::Break:
      case ExecOutcome::Kind::Continue: {
        if (pushed) pop_instruction_frame();
        RunSignal sig;
        sig.kind = out.kind == ExecOutcome::Kind::Break ? RunSignal::Kind::Break : RunSignal::Kind::Continue;
        return sig;
      }
      case ExecOutcome::Kind::Returned: {
        if (pushed) pop_instruction_frame();
        RunSignal sig;
        sig.kind = RunSignal::Kind::Returned;
        sig.value = std::move(out.value);
        return sig;
      }
    }
    if (pushed) pop_instruction_frame();
  }
}

Error Environment::located_failure(Error e, uint32_t line, uint32_t column) {
  attach_location(*e, executing_template_name(), line, column);
  // The innermost level that sees the error records the trace and looks for
  // suggestions while the scopes it failed in still stand; the levels above
  // only pass it on.
  if (!e.has_stack()) {
    add_hints(*this, *e);
    e = std::move(e).with_stack(trace_frames());
  }
  return e;
}

Status Environment::check_deadline() {
  if (!out_of_time_ && std::chrono::steady_clock::now() < deadline_) return ok();
  out_of_time_ = true;
  std::ostringstream limit;
  limit << settings().max_render_time;
  Error e = Error::misc("Template processing was stopped: it ran longer than the max_render_time limit of " +
                        limit.str() + " seconds.");
  e->halts_run = true;
  return e;
}

Status run_status(RunSignal sig, std::string_view returned_message) {
  switch (sig.kind) {
    case RunSignal::Kind::Done: return ok();
    case RunSignal::Kind::Failed: return std::move(*sig.error);
    case RunSignal::Kind::Returned: break;
    // A #break/#continue with no listing or #switch to take it here (one
    // crossing a host directive's body, or a stray one in a tree the parser
    // did not build) travels as the loop-control error; the run loop turns
    // it back into the signal.
    case RunSignal::Kind::Break:
    case RunSignal::Kind::Continue: return Error::loop_control(sig.kind == RunSignal::Kind::Continue);
  }
  return Error::misc(std::string(returned_message));
}

Status Environment::run_elements(const ElementList& elements) {
  return run_status(run(elements), "<#return> is illegal in this context");
}

ExecOutcome outcome_of(RunSignal sig) {
  switch (sig.kind) {
    case RunSignal::Kind::Done: return ExecOutcome::normal();
    case RunSignal::Kind::Failed: return ExecOutcome::failed(std::move(*sig.error));
    case RunSignal::Kind::Returned: return ExecOutcome::returned(std::move(sig.value));
    case RunSignal::Kind::Break: return ExecOutcome::loop_control(false);
    case RunSignal::Kind::Continue: return ExecOutcome::loop_control(true);
  }
  return ExecOutcome::failed(UNREACHABLE("every run signal is listed above"));
}

Error Environment::output_limit_error() {
  return Error::misc("Template output exceeds the 67108864-byte safety limit.");
}

std::pair<RunSignal, std::string> Environment::capture(const ElementList& elements) {
  std::string buffer;
  std::string* saved = std::exchange(capture_, &buffer);
  RunSignal sig = run(elements);
  capture_ = saved;
  return {std::move(sig), utf8_replace_invalid(buffer)};
}

std::vector<StackFrame> Environment::trace_frames() const {
  std::vector<StackFrame> frames;
  const size_t n = instruction_stack_.size();
  if (n == 0) return frames;
  auto make = [](const Frame& f) {
    StackFrame s;
    s.description = describe_element(*f.element, f.auto_escaped);
    if (s.description.size() > 40) s.description = s.description.substr(0, 37) + "...";
    s.template_name = *f.template_name;
    s.line = f.element->line;
    s.column = f.element->column;
    if (f.macro_name) s.macro = *f.macro_name;
    s.nested = f.element->kind == ElementKind::BodyInstruction;
    return s;
  };
  frames.push_back(make(instruction_stack_[n - 1]));
  for (size_t i = n - 1; i-- > 0;)
    if (instruction_stack_[i].shown_in_trace) frames.push_back(make(instruction_stack_[i]));
  return frames;
}

bool NameBindings::lookup(std::string_view name, const Environment&, TModel& out) const {
  for (size_t i = std::min(names_.size(), values_.size()); i-- > 0;)
    if (names_[i] == name && !(skip_null_ && values_[i].is_null())) {
      out = values_[i];
      return true;
    }
  return false;
}

bool Environment::find_local(std::string_view name, TModel& out) const {
  for (size_t i = local_scopes_.size(); i-- > 0;) {
    const LocalScope& scope = *local_scopes_[i];
    // The most read names of all, a listing's loop variables, answered
    // without the virtual call (LoopCtx is final).
    if (scope.is_loop_context()) {
      const LoopCtx& loop = static_cast<const LoopCtx&>(scope);
      if (loop.lookup_item(name, out) || loop.lookup(name, *this, out)) return true;
      continue;
    }
    if (scope.lookup(name, *this, out)) return true;
  }
  return false;
}

Result<TModel> Environment::lookup_variable(std::string_view name, PlainMember* lend) {
  if (!local_scopes_.empty()) {
    TModel v;
    if (find_local(name, v)) return v;
  }
  // A macro body reads its parameters more than anything else: the frame's
  // local is copied once, straight into the result.
  if (!macro_frames_.empty())
    if (const TModel* local = static_cast<const MacroFrame*>(macro_frames_.back())->find_local(name)) return *local;
  if (auto v = current_ns_->get_member(name)) return std::move(*v);
  if (auto v = global_ns_->get_member(name)) return std::move(*v);
  if (data_model_.has(Cap::Hash)) {
    if (lend) {
      ASSIGN_OR_RETURN(*lend, data_model_->hash_get_plain(name));
      if (lend->kind != PlainMember::Kind::None) return data_model_;
    }
    ASSIGN_OR_RETURN(std::optional<TModel> v, data_model_->hash_get(name));
    if (v) return std::move(*v);
  }
  const auto& shared = configuration_of(*template_).shared_variables;
  if (auto it = shared.find(name); it != shared.end()) return it->second;
  if (settings().classic_compatible) return TModel::null();
  return Error::invalid_reference(std::string(name));
}

Result<TModel> Environment::lookup_parameter(const VariableExpr& v, PlainMember* lend) {
  if (!macro_frames_.empty())
    if (const TModel* local = static_cast<const MacroFrame*>(macro_frames_.back())->param_at(v.frame_slot, v.name))
      return *local;
  return lookup_variable(v.name, lend);
}

void Environment::set_variable(std::string name, TModel value) { current_ns_->put_var(std::move(name), std::move(value)); }

void Environment::set_global_variable(std::string name, TModel value) {
  global_ns_->put_var(std::move(name), std::move(value));
}

std::string Environment::resolve_template_name(std::string_view name) const {
  return tovarn::resolve_template_name(current_template_name(), name);
}

Result<LookupOutcome> Environment::lookup_template(std::string_view name, bool parse,
                                                   std::optional<std::string_view> encoding) {
  std::string_view locale = settings().localized_lookup ? std::string_view(settings().locale) : "";
  return configuration_of(*template_).lookup_include(name, locale, parse, encoding, lookup_time());
}

Status process_template(const Rc<Template>& tpl, const TModel& data_model, std::string& out) {
  Environment env(tpl, data_model);
  return env.process(out);
}

Status process_template(const Rc<Template>& tpl, const TModel& data_model, OutputSink& sink) {
  Environment env(tpl, data_model);
  return env.process(sink);
}

Status process_template(const Rc<Template>& tpl, const TModel& data_model, RenderedOutput& out) {
  Environment env(tpl, data_model);
  return env.process(out);
}

}  // namespace tovarn
