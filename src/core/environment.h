// environment.h — one processing run of a template: output buffers, scopes
// and namespaces, the instruction stack, the effective settings, and the run
// loop that executes element lists.
//
//   Environment env(tpl, data_model);
//   std::string out;
//   Status st = env.process(out);   // out receives the encoded output on success
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cache/template_cache.h"
#include "format/locale_data.h"
#include "format/number_format.h"
#include "template/configurable.h"
#include "core/tree/macro_def.h"
#include "core/tree/template_element.h"
#include "core/exec.h"
#include "core/value_output.h"
#include "error/template_error.h"
#include "template/rc.h"
#include "template/t_model.h"
#include "core/tree/template.h"
#include "core/spare_vectors.h"

namespace tovarn {

// The most templates on the include-name stack (the main template, the
// included ones and the libraries being loaded).
inline constexpr size_t kMaxTemplateNesting = 16;

// The largest output a run may produce, per buffer.
inline constexpr size_t kMaxOutputBytes = 67108864;

class Environment;

// A library bound by a lazy #import and not loaded yet: the run that loads it
// on first access of its members (null once that run has ended) and the
// library's key.
struct LazyLibrary : RefCounted {
  Environment* env = nullptr;
  std::string key;
};

// A template's variables and macros (the main namespace, the global one, and
// one per imported library).
class Namespace : public RefCounted {
 public:
  explicit Namespace(std::string name) : name_(std::move(name)) {}
  // Clears the weak link, so macros registered here see that it is gone.
  ~Namespace() override {
    if (link_) link_->ns = nullptr;
  }

  // A weak reference to this namespace (made on first use): macros keep it
  // to reach the namespace they were registered in without keeping it alive.
  const Rc<NamespaceLink>& link() {
    if (!link_) link_ = make_rc<NamespaceLink>(this);
    return link_;
  }

  const std::string& name() const { return name_; }
  // The variable of that name, else the macro as a macro value, else nothing.
  std::optional<TModel> get_member(std::string_view name) const;
  std::optional<TModel> get_variable_only(std::string_view name) const;
  Rc<MacroDef> get_macro(std::string_view name) const;
  void put_var(std::string name, TModel value) {
    vars_.insert_or_assign(std::move(name), std::move(value));
    ++version_;
  }
  void put_macro(std::string name, Rc<MacroDef> macro) {
    macros_.insert_or_assign(std::move(name), std::move(macro));
    ++version_;
  }
  // Grows with every variable or macro set or dropped here, so that what a
  // run remembers of this namespace (CalleeMemo) can tell it still holds.
  uint64_t version() const { return version_; }

  const std::map<std::string, TModel, std::less<>>& vars() const { return vars_; }
  const std::map<std::string, Rc<MacroDef>, std::less<>>& macros() const { return macros_; }
  std::map<std::string, std::string>& ns_prefixes() { return ns_prefixes_; }

  // Drops every variable and macro. A namespace value stored in a namespace
  // (`<#assign m = .main>`, a library importing itself) makes a cycle of
  // counted references; the run breaks them when it ends.
  void clear() {
    vars_.clear();
    macros_.clear();
    lazy_ = nullptr;
    ++version_;
  }

  // Loads a lazily imported library before its members are first read
  // (library_load.cpp); does nothing for every other namespace.
  Status ensure_loaded() const;
  void set_lazy(Rc<LazyLibrary> lazy) { lazy_ = std::move(lazy); }

 private:
  std::string name_;
  std::map<std::string, TModel, std::less<>> vars_;
  std::map<std::string, Rc<MacroDef>, std::less<>> macros_;
  std::map<std::string, std::string> ns_prefixes_;
  Rc<NamespaceLink> link_;
  mutable Rc<LazyLibrary> lazy_;
  uint64_t version_ = 0;
};

// What the callee search of a call by name found last in a namespace: the
// macro `def` (named as the call's callee), found among the macros of `ns`
// when it was at `version`. While `ns` stays at that version, the same
// search finds the same macro there. The memo holds `ns`, so no other
// namespace can take its address meanwhile.
struct CalleeMemo {
  Rc<Namespace> ns;
  uint64_t version = 0;
  Rc<MacroDef> def;
};

// A scope of local names searched before the namespaces: the loop context of
// a #list/#items, or names bound for a while (lambda parameters, #nested loop
// variables, escape placeholders). Scopes live on the native stack of whoever
// pushes them (see ScopeGuard) and are searched innermost first.
class LocalScope {
 public:
  LocalScope() = default;
  virtual ~LocalScope() = default;
  // Whether this scope is a running listing's LoopCtx (a tag, so that the
  // loop-variable built-ins find their listing without a dynamic_cast).
  bool is_loop_context() const { return is_loop_context_; }
  // True when this scope answers for `name`, with the value in `out`. A scope
  // may decline a name it holds (a null loop variable under the
  // fallback_on_null_loop_variable setting) so that outer scopes are asked.
  virtual bool lookup(std::string_view name, const Environment& env, TModel& out) const = 0;
  // Appends the names this scope may answer for (`.vars` lists them).
  virtual void bound_names(std::vector<std::string_view>& out) const {}

 protected:
  struct LoopContextTag {};
  explicit LocalScope(LoopContextTag) : is_loop_context_(true) {}

 private:
  bool is_loop_context_ = false;
};

// Names bound by position to values: lambda parameters, the loop variables
// of a call body. A name without a value (more names than values) stays
// unbound, and so does one whose value is the Null value when `skip_null` is
// set; of repeated names the last wins. The spans must outlive the scope.
class NameBindings : public LocalScope {
 public:
  NameBindings(std::span<const std::string> names, std::span<const TModel> values, bool skip_null = false)
      : names_(names), values_(values), skip_null_(skip_null) {}
  bool lookup(std::string_view name, const Environment& env, TModel& out) const override;
  void bound_names(std::vector<std::string_view>& out) const override {
    for (const std::string& n : names_) out.push_back(n);
  }

 private:
  std::span<const std::string> names_;
  std::span<const TModel> values_;
  bool skip_null_;
};

// What executing one element asks of the run loop. #break and #continue are
// outcomes of their own that run levels pass up until a listing or a #switch
// takes them; #stop travels as Failed with the Stop error, since #attempt
// recovers it like any failure and its message reaches the caller.
struct ExecOutcome {
  enum class Kind : uint8_t { Normal, Failed, Returned, Inline, InlineOne, Break, Continue };
  Kind kind = Kind::Normal;
  const ElementList* list = nullptr;  // Inline
  const Element* one = nullptr;       // InlineOne
  std::optional<Error> error;         // Failed
  std::optional<TModel> value;        // Returned (functions)

  static ExecOutcome normal() { return {}; }
  static ExecOutcome failed(Error e) {
    ExecOutcome o;
    o.kind = Kind::Failed;
    o.error.emplace(std::move(e));
    return o;
  }
  static ExecOutcome from(Status st) { return st.ok() ? normal() : failed(st.take_error()); }
  static ExecOutcome returned(std::optional<TModel> v) {
    ExecOutcome o;
    o.kind = Kind::Returned;
    o.value = std::move(v);
    return o;
  }
  static ExecOutcome inline_list(const ElementList& l) {
    ExecOutcome o;
    o.kind = Kind::Inline;
    o.list = &l;
    return o;
  }
  static ExecOutcome loop_control(bool is_continue) {
    ExecOutcome o;
    o.kind = is_continue ? Kind::Continue : Kind::Break;
    return o;
  }
  static ExecOutcome inline_one(const Element& e) {
    ExecOutcome o;
    o.kind = Kind::InlineOne;
    o.one = &e;
    return o;
  }
};

// The result of running an element list.
struct RunSignal {
  enum class Kind : uint8_t { Done, Failed, Returned, Break, Continue };
  Kind kind = Kind::Done;
  std::optional<Error> error;
  std::optional<TModel> value;

  static RunSignal done() { return {}; }
  static RunSignal failed(Error e) {
    RunSignal sig;
    sig.kind = Kind::Failed;
    sig.error.emplace(std::move(e));
    return sig;
  }
  bool is_done() const { return kind == Kind::Done; }
  bool is_loop_control() const { return kind == Kind::Break || kind == Kind::Continue; }
};

// What a run level reports upwards for the signal of the list it ran: the
// same outcome (done is normal).
ExecOutcome outcome_of(RunSignal sig);
// The outcome of running a whole body where #return has no target: Failed
// gives its error, Returned the error `returned_message`.
Status run_status(RunSignal sig, std::string_view returned_message);

// The value of a namespace (`.main`, `.namespace`, an #import variable):
// hash and extended hash over its variables and macros, kind Hash, type
// "extended_hash"; its internal payload is the Namespace.
TModel namespace_model(const Rc<Namespace>& ns);
// The namespace behind a namespace value, else null.
Namespace* as_namespace(const TModel& value);

// A long static text of the main template that a run wrote by reference
// instead of copying it into its output: it belongs at `offset` of the
// output bytes (before the bytes written after it). The text lives as long
// as the template.
struct StaticPiece {
  size_t offset;
  std::string_view text;
};

// Static texts at least this long are written by reference (StaticPiece):
// a page that is mostly fixed text then costs no copy of it per run.
inline constexpr size_t kStaticPieceMin = 16384;

// A run's output as a host takes it: `bytes`, with the static `pieces` left
// out, to be put back at their offsets in order (spliced() does so). Pieces
// occur only in UTF-8 output; `template_serial` names the template whose
// texts they are (Template::serial), for a host that keeps converted texts.
struct RenderedOutput {
  std::string bytes;
  std::vector<StaticPiece> pieces;
  uint64_t template_serial = 0;
  std::string spliced() const;
};

// Where a streaming run sends its main output while it runs (see
// Environment::process(OutputSink&)).
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // Takes the next part of the output: UTF-8 of whole characters, which the
  // sink copies if it keeps it (output in another encoding comes whole, at
  // the end, as process() gives it). An error fails the run with it, and
  // nothing recovers from it.
  virtual Status write(std::string_view part) = 0;
};

// A streaming run hands its buffered output to the sink once it holds this
// much, at the next point where no writer is in the middle of a value.
inline constexpr size_t kStreamChunk = 65536;

class Environment {
 public:
  Environment(Rc<Template> tpl, TModel data_model);
  // Lazy libraries not loaded by now never will be; the namespaces of the
  // run are emptied (see Namespace::clear).
  ~Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  // Runs the main template; on success appends the encoded output to `sink`.
  Status process(std::string& sink);
  // The same, leaving long static texts as pieces when the output is UTF-8
  // (`out` must be empty).
  Status process(RenderedOutput& out);
  // Runs the main template and hands the output to `sink` in parts as it is
  // made: what was handed over before a failure stays with the sink, and
  // the output limit applies to what the run holds at a time. An exception
  // handler's debug text is handed over after it.
  Status process(OutputSink& sink);

  // A streaming run's chance to hand over its output (see kStreamChunk):
  // called where no writer holds a place in the output buffer.
  Status maybe_flush() {
    if (output_.size() < flush_at_) [[likely]]
      return ok();
    return flush_output();
  }
  // Held while a writer formats into the output buffer around evaluation
  // that may run elements (print_builtin_text): no flush moves the buffer
  // under it.
  class DirectWrite {
   public:
    explicit DirectWrite(Environment& env) : env_(env) { ++env_.direct_writers_; }
    ~DirectWrite() { --env_.direct_writers_; }
    DirectWrite(const DirectWrite&) = delete;
    DirectWrite& operator=(const DirectWrite&) = delete;

   private:
    Environment& env_;
  };

  // The run-time budget (the max_render_time setting). Called by the run loop
  // and by every evaluation; reads the clock only every kBudgetStride calls.
  // Once the budget is spent every later call fails too, so no #attempt or
  // exception handler can carry the run on.
  Status check_budget() {
    if (!has_deadline_) return ok();
    if (!out_of_time_ && (++budget_steps_ % kBudgetStride) != 0) return ok();
    return check_deadline();
  }

  // Runs a list of elements in order (the run loop).
  RunSignal run(const ElementList& elements);
  // run() for bodies where #return is not allowed.
  Status run_elements(const ElementList& elements);

  // Appends text to the active capture buffer, else to the main output.
  // Inline: it runs for every piece of text a template writes, and on
  // success it only appends.
  Status emit(std::string_view text) {
    std::string& buf = capture_ ? *capture_ : output_;
    const size_t limit = capture_ ? kMaxOutputBytes : main_output_limit_;
    if (text.size() > limit - buf.size()) [[unlikely]]
      return output_limit_error();
    buf.append(text);
    return ok();
  }
  // emit() for a static text of the tree (an element's text): a long text of
  // the main template goes to the main output as a StaticPiece.
  Status emit_text(std::string_view text) {
    if (text.size() >= kStaticPieceMin && !capture_ && executing_template_name_ == &template_->name) [[unlikely]]
      return emit_static(text);
    return emit(text);
  }
  // The buffer emit() writes to, for writers that format straight into it;
  // they check the limit with within_output_limit() when done.
  std::string& output_buffer() { return capture_ ? *capture_ : output_; }
  // Whether `buf` (the output buffer) is still within the output limit; when
  // not, the caller cuts it back and fails with output_limit_error().
  bool within_output_limit(const std::string& buf) const { return buf.size() <= limit_of(buf); }
  static Error output_limit_error();
  // Runs elements with their output diverted; returns the signal and the
  // captured text (invalid UTF-8 replaced).
  std::pair<RunSignal, std::string> capture(const ElementList& elements);

  // Pushes the element's instruction frame when its kind has one; returns
  // whether it pushed. Inline: the run loop does it for every element.
  bool push_instruction_frame(const Element& element) {
    if (!has_instruction_frame(element.kind)) return false;
    instruction_stack_.push_back(Frame{&element, executing_template_name_, macro_name_,
                                       auto_escaping_ || !escape_stack_.empty(), shown_in_trace(element.kind)});
    return true;
  }
  void pop_instruction_frame() { instruction_stack_.pop_back(); }
  // The failure of an element as the run loop reports it: located at (line,
  // column) unless the error carries a location, with the trace of the
  // instruction stack as it stands (the element's own frame on top, if the
  // caller pushed it).
  Error located_failure(Error e, uint32_t line, uint32_t column);

  // Variable lookup: local scopes (innermost first), the innermost macro
  // frame's locals, the current namespace, the global namespace, the data
  // model, the shared variables.
  Result<TModel> get_variable(std::string_view name) { return lookup_variable(name, nullptr); }
  // get_variable() for a value about to be printed: when the name is found
  // in the data model and the data model lends it (hash_get_plain), `lent`
  // receives it and the returned value is not the variable's.
  Result<TModel> get_variable_or_plain(std::string_view name, PlainMember& lent) {
    return lookup_variable(name, &lent);
  }
  // The two above for a parsed variable: a parameter read marked with a
  // frame slot (see VariableExpr::frame_slot) is answered by the innermost
  // frame when the parameter sits there, without searching the local scopes.
  Result<TModel> get_variable(const VariableExpr& v) {
    if (v.frame_slot == VariableExpr::kNoFrameSlot) return lookup_variable(v.name, nullptr);
    return lookup_parameter(v, nullptr);
  }
  Result<TModel> get_variable_or_plain(const VariableExpr& v, PlainMember& lent) {
    if (v.frame_slot == VariableExpr::kNoFrameSlot) return lookup_variable(v.name, &lent);
    return lookup_parameter(v, &lent);
  }
  // The local value of `name` from the local scopes alone, or null.
  bool find_local(std::string_view name, TModel& out) const;

  // The local-scope stack (innermost last). Macro calls swap it out so that a
  // macro body does not see its caller's loop variables.
  std::vector<const LocalScope*>& local_scopes() { return local_scopes_; }
  // The macro-frame locals stack (innermost last); only the innermost is searched.
  std::vector<const LocalScope*>& macro_frames() { return macro_frames_; }
  void set_variable(std::string name, TModel value);
  void set_global_variable(std::string name, TModel value);

  // ---- includes and imports (defined in core/directives/include.cpp and
  // library_load.cpp). Every switch of the current template is undone on
  // every exit path.
  //
  // `#include`: resolves `name` against the current template, looks it up
  // (parse/encoding as given) and runs or writes it; `ignore_missing`
  // swallows a missing or unparsable template.
  Status include_named(std::string_view name, bool parse, std::optional<std::string> encoding, bool ignore_missing);
  // Runs a loaded template in the current context (at most 16 templates on
  // the include-name stack).
  Status include_template(const Rc<Template>& tpl);
  // `#import name as variable`: the library's namespace (loaded and run once
  // per run) bound to `variable`, in the global namespace too when the
  // current namespace is the main one.
  Status import_lib_explicit(std::string_view name, const std::string& variable, bool lazy);
  // The namespace of a library already looked up under `name` (the
  // optional-template method's import), without binding it.
  Result<TModel> import_lib_loaded(const std::string& name, const LookupResult& loaded);
  // Runs a library's top level in `ns`, its output thrown away.
  Status initialize_import_lib_namespace(const Rc<Namespace>& ns, const Rc<Template>& tpl);
  // The configuration's and the main template's auto-imports, then their
  // auto-includes; process() calls it before the main template runs.
  Status do_auto_imports_and_includes();
  // Loads and runs the lazily imported library `ns` (Namespace::ensure_loaded).
  Status load_lazy_library(Namespace& ns, const std::string& key);
  // Loads the library `key` and runs it in `ns`.
  Status load_library(const Rc<Namespace>& ns, const std::string& key);
  // The names on the include-name stack (the main template first, then the
  // templates being included and the libraries being loaded).
  const std::vector<const std::string*>& include_names() const { return include_names_; }

  // A name written in the current template turned into a full name.
  std::string resolve_template_name(std::string_view name) const;
  // Searches the localized candidates of `name` (when the locale setting is
  // not empty), each expanded by acquisition, in order.
  Result<LookupOutcome> lookup_template(std::string_view name, bool parse, std::optional<std::string_view> encoding);
  // The time every template lookup of this run is made at: the clock is read
  // at the first, so the run sees one version of each template.
  CacheClock::time_point lookup_time() {
    if (!lookup_time_) lookup_time_ = CacheClock::now();
    return *lookup_time_;
  }

  const Settings& settings() const { return own_settings_ ? *own_settings_ : *base_settings_; }
  // The run's private copy of the settings, made on first use (#setting).
  // Callers change it at once: what is derived from the settings (below) is
  // derived again on next use.
  Settings& mutable_settings();
  // What every printed integer asks of the settings, derived once.
  struct IntegerFormat {
    bool is_default;                   // the number format is the default one
    std::string_view group_separator;  // the locale's
  };
  const IntegerFormat& integer_format() {
    if (!integer_format_known_) [[unlikely]] {
      integer_format_ = {is_default_number_format(settings().number_format), group_separator(settings().locale)};
      integer_format_known_ = true;
    }
    return integer_format_;
  }
  // The time zone the run started with (what `#setting time_zone="default"` restores).
  const TzSetting& start_time_zone() const { return start_time_zone_; }

  const Rc<Template>& main_template() const { return template_; }
  const std::string& current_template_name() const { return *current_template_name_; }
  bool auto_escaping() const { return auto_escaping_; }
  // #autoesc / #noautoesc change the flag for the extent of their body.
  void set_auto_escaping(bool on) { auto_escaping_ = on; }
  // The #escape/#noescape entries in force, innermost last.
  EscapeStack& escape_stack() { return escape_stack_; }
  // Parsed number patterns of this run (number_format, ?string patterns).
  DecimalPatternCache& decimal_patterns() { return decimal_patterns_; }
  // Installs `buffer` as the capture buffer (null: none) and returns the
  // previous one; the caller restores it. For captures of non-element bodies.
  std::string* swap_capture_buffer(std::string* buffer) { return std::exchange(capture_, buffer); }
  const TModel& data_model() const { return data_model_; }
  const Rc<Namespace>& main_namespace() const { return main_ns_; }
  const Rc<Namespace>& current_namespace() const { return current_ns_; }
  const Rc<Namespace>& global_namespace() const { return global_ns_; }
  // The main output so far (static pieces put back); every write goes
  // through emit and its limit.
  std::string output_text() const;
  // The messages of the errors whose #recover bodies are running, innermost
  // last (#attempt pushes and pops; `.error` reads the last one).
  std::vector<std::string>& recover_messages() { return recover_messages_; }

  // Keeps `owner` alive until the run ends: trees parsed during the run
  // (?eval, ?interpret) into which values such as lambdas may point.
  void keep_alive(Rc<RefCounted> owner) { kept_alive_.push_back(std::move(owner)); }

  // The frames an error is given: the failing instruction, then the flagged
  // frames below it.
  std::vector<StackFrame> trace_frames() const;

  // ---- state switched by macro/function calls and #nested (macro_def.cpp,
  // body_instruction.cpp); each swap returns the previous value for the
  // caller to restore.
  Rc<Namespace> swap_current_namespace(Rc<Namespace> ns) { return std::exchange(current_ns_, std::move(ns)); }
  // The macro whose body is running (null: none); instruction frames record it.
  const std::string* macro_name() const { return macro_name_; }
  const std::string* swap_macro_name(const std::string* name) { return std::exchange(macro_name_, name); }
  // The template whose text is running: the current template, or the
  // template that defines the running macro or nested content.
  const std::string& executing_template_name() const { return *executing_template_name_; }
  const std::string* swap_executing_template_name(const std::string* name) {
    return std::exchange(executing_template_name_, name);
  }
  // The macro-frame depth at which a #return was executed; 0 when none is
  // pending. The call at that depth consumes it.
  size_t& return_marker() { return return_marker_; }

  // Storage reused by macro calls (see spare_vectors.h): argument lists,
  // frame locals, local-scope stacks.
  SpareVectors<TModel>& spare_values() { return spare_values_; }
  SpareVectors<std::pair<std::string, TModel>>& spare_locals() { return spare_locals_; }
  SpareVectors<const LocalScope*>& spare_scopes() { return spare_scopes_; }
  // The memo of the callee search for the call element at `site` (a few
  // slots shared by address; see CalleeMemo for why a shared slot is sound).
  CalleeMemo& callee_memo(const void* site) {
    return callee_memos_[(reinterpret_cast<uintptr_t>(site) >> 4) % callee_memos_.size()];
  }

 private:
  // One instruction-stack entry; the description is rendered only when an
  // error needs it.
  struct Frame {
    const Element* element;
    const std::string* template_name;
    const std::string* macro_name;
    bool auto_escaped;
    bool shown_in_trace;
  };

  static constexpr uint32_t kBudgetStride = 256;
  Status check_deadline();

  ExecOutcome exec(const Element& element);
  Result<TModel> lookup_variable(std::string_view name, PlainMember* lend);
  Result<TModel> lookup_parameter(const VariableExpr& v, PlainMember* lend);
  Status attach_to_error(Error& e, const Element& element);
  Status finish(std::string& sink);
  Status handle_exception(Error e, std::string& sink);

  Rc<Template> template_;
  TModel data_model_;
  const Settings* base_settings_;
  std::unique_ptr<Settings> own_settings_;
  IntegerFormat integer_format_{};
  bool integer_format_known_ = false;
  TzSetting start_time_zone_;

  std::string output_;
  // Long static texts of the main output, by reference (emit_text), and the
  // limit on output_ that leaves room for them.
  std::vector<StaticPiece> static_pieces_;
  size_t main_output_limit_ = kMaxOutputBytes;
  // Streaming (process(OutputSink&)): the sink, the buffered size that
  // hands output over (never reached without a sink), and the writers in
  // the middle of a value.
  OutputSink* sink_ = nullptr;
  size_t flush_at_ = SIZE_MAX;
  uint32_t direct_writers_ = 0;
  Status flush_output();
  Status hand_over(std::string_view part);
  std::string* capture_ = nullptr;  // the active capture buffer, when capturing
  // The limit on `buf`: a capture buffer's, or the main output's less its
  // static pieces.
  size_t limit_of(const std::string& buf) const { return &buf == &output_ ? main_output_limit_ : kMaxOutputBytes; }
  Status emit_static(std::string_view text);

  Rc<Namespace> main_ns_;
  Rc<Namespace> current_ns_;
  Rc<Namespace> global_ns_;

  std::vector<Frame> instruction_stack_;
  std::vector<const LocalScope*> local_scopes_;
  std::vector<const LocalScope*> macro_frames_;
  const std::string* current_template_name_;
  const std::string* macro_name_ = nullptr;
  const std::string* executing_template_name_;
  size_t return_marker_ = 0;
  bool auto_escaping_ = false;
  EscapeStack escape_stack_;
  DecimalPatternCache decimal_patterns_;
  std::vector<std::string> recover_messages_;  // see recover_messages()
  std::vector<Rc<RefCounted>> kept_alive_;     // see keep_alive()
  SpareVectors<TModel> spare_values_;
  SpareVectors<std::pair<std::string, TModel>> spare_locals_;
  SpareVectors<const LocalScope*> spare_scopes_;
  std::array<CalleeMemo, 8> callee_memos_;

  // Includes and imports: template key -> library namespace (a library runs
  // once per run), the include-name stack, the time of the run's template
  // lookups (see lookup_time), and every template that ran, kept alive
  // because values made from its text (lambdas) may outlive the include that
  // ran it, even when the cache lets go of it meanwhile.
  std::map<std::string, Rc<Namespace>, std::less<>> loaded_libraries_;
  std::vector<const std::string*> include_names_;
  std::optional<CacheClock::time_point> lookup_time_;
  std::vector<Rc<LazyLibrary>> lazy_libraries_;
  std::map<const Template*, Rc<Template>> kept_templates_;
  void keep_template_alive(const Rc<Template>& tpl) { kept_templates_.try_emplace(tpl.get(), tpl); }
  // Makes `tpl` the current and executing template until destroyed.
  class TemplateSwitch;

  std::chrono::steady_clock::time_point deadline_;  // see check_budget()
  uint32_t budget_steps_ = 0;
  bool has_deadline_ = false;
  bool out_of_time_ = false;
};

// Makes a loaded template the current and the executing template (the base
// of relative names, the name in error locations) until destroyed.
class Environment::TemplateSwitch {
 public:
  TemplateSwitch(Environment& env, const Template& tpl)
      : env_(env),
        current_(std::exchange(env.current_template_name_, &tpl.name)),
        executing_(std::exchange(env.executing_template_name_, &tpl.name)) {}
  ~TemplateSwitch() {
    env_.current_template_name_ = current_;
    env_.executing_template_name_ = executing_;
  }
  TemplateSwitch(const TemplateSwitch&) = delete;
  TemplateSwitch& operator=(const TemplateSwitch&) = delete;

 private:
  Environment& env_;
  const std::string* current_;
  const std::string* executing_;
};

// Pushes a local scope for the guard's lifetime.
//   NamedScope scope(...);  ScopeGuard g(env, scope);
class ScopeGuard {
 public:
  ScopeGuard(Environment& env, const LocalScope& scope) : scopes_(env.local_scopes()) { scopes_.push_back(&scope); }
  ~ScopeGuard() { scopes_.pop_back(); }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

 private:
  std::vector<const LocalScope*>& scopes_;
};

// Hides every local scope until destroyed: a macro or function body must not
// see its caller's loop variables or lambda parameters.
class ScopeBarrier {
 public:
  // The hidden stack is replaced by a spare one, whose storage the body's
  // listings then push into without allocating.
  explicit ScopeBarrier(Environment& env)
      : env_(env), scopes_(env.local_scopes()), saved_(env.spare_scopes().take()) {
    saved_.swap(scopes_);
  }
  ~ScopeBarrier() {
    scopes_.swap(saved_);
    env_.spare_scopes().give(saved_);
  }
  ScopeBarrier(const ScopeBarrier&) = delete;
  ScopeBarrier& operator=(const ScopeBarrier&) = delete;

  // The caller's scopes, hidden while the barrier stands.
  const std::vector<const LocalScope*>& hidden() const { return saved_; }

 private:
  Environment& env_;
  std::vector<const LocalScope*>& scopes_;
  std::vector<const LocalScope*> saved_;
};

// Runs `tpl` with `data_model` as root and appends the encoded output to
// `out` (once, at the end, on success): one Environment for the call.
//   std::string out;
//   Status st = process_template(tpl, data, out);
Status process_template(const Rc<Template>& tpl, const TModel& data_model, std::string& out);
// The same, leaving long static texts as pieces (see RenderedOutput).
Status process_template(const Rc<Template>& tpl, const TModel& data_model, RenderedOutput& out);
// The same, handing the output to `sink` in parts as it is made.
Status process_template(const Rc<Template>& tpl, const TModel& data_model, OutputSink& sink);

}  // namespace tovarn
