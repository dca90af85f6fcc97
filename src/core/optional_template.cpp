// optional_template.cpp — the method `.get_optional_template` yields: it looks
// a template up without failing when it is missing, and answers a hash with
// "exists" and, when found, an "include" directive and an "import" method
// bound to what was found.
//
// May touch: the environment's template lookup, include and import
// operations, and the value classes of template/.
#include <utility>

#include "core/environment.h"
#include "core/special_variables.h"
#include "template/simple_hash.h"

namespace tovarn {

namespace {

constexpr std::string_view kMethodName = ".get_optional_template";

// What a successful lookup found, shared by the include directive and the
// import method of one answer.
struct FoundTemplate : RefCounted {
  std::string name;
  LookupResult result;
};

// `<@t.include/>`: runs (or writes, when not parsed) the found template.
class IncludeDirective final : public ModelObject {
 public:
  explicit IncludeDirective(Rc<FoundTemplate> found) noexcept
      : ModelObject(ModelKind::Directive, "directive", Cap::Directive), found_(std::move(found)) {}
  Status execute(Environment& env, const NamedArgs& params, std::vector<TModel>& loop_vars,
                 TemplateDirectiveBody* body) const override {
    if (!params.empty()) return Error::misc("This directive supports no parameters.");
    if (!loop_vars.empty()) return Error::misc("This directive supports no loop variables.");
    if (body) return Error::misc("This directive supports no nested content.");
    if (found_->result.parsed) return env.include_template(found_->result.parsed);
    return env.emit(found_->result.raw->text);
  }

 private:
  Rc<FoundTemplate> found_;
};

// `t.import()`: the found template's library namespace.
Result<TModel> import_found(const RefCounted* state, Environment& env, std::vector<TModel>& args) {
  if (!args.empty()) return Error::misc("This method supports no parameters.");
  const auto& found = static_cast<const FoundTemplate&>(*state);
  return env.import_lib_loaded(found.name, found.result);
}

// Reads the options hash into `parse` and `encoding`; the message of the
// first bad entry.
Result<std::optional<std::string>> read_options(const TModel& options, bool& parse,
                                                std::optional<std::string>& encoding) {
  ASSIGN_OR_RETURN(auto entries, options->hash_entries());
  for (const auto& [key, value] : entries) {
    if (key == "encoding") {
      if (!value.has(Cap::Scalar))
        return std::optional<std::string>("The value of the \"encoding\" option must be a string, but it was " +
                                          type_description(value) + ".");
      ASSIGN_OR_RETURN(TextRef t, value.get_scalar());
      encoding = std::string(t.view());
    } else if (key == "parse") {
      if (!value.has(Cap::Boolean))
        return std::optional<std::string>("The value of the \"parse\" option must be a boolean, but it was " +
                                          type_description(value) + ".");
      ASSIGN_OR_RETURN(parse, value.get_boolean());
    } else {
      return std::optional<std::string>("Unsupported option \"" + key +
                                        "\"; valid names are: \"encoding\", \"parse\".");
    }
  }
  return std::optional<std::string>();
}

Result<TModel> get_optional_template(const RefCounted*, Environment& env, std::vector<TModel>& args) {
  const std::string n(kMethodName);
  if (args.empty() || args.size() > 2)
    return Error::misc(n + "... expects 1 or 2 arguments but has received " +
                       (args.empty() ? std::string("none") : std::to_string(args.size())) + ".");
  if (!args[0].has(Cap::Scalar))
    return Error::misc(n + "... expects a string as argument #1, but received " + type_description(args[0]) + ".");
  ASSIGN_OR_RETURN(TextRef written, args[0].get_scalar());
  std::string name = env.resolve_template_name(written.view());
  bool parse = true;
  std::optional<std::string> encoding;
  if (args.size() == 2) {
    if (!args[1].has(Cap::HashEx))
      return Error::misc(n + "... expects an extended hash as argument #2, but received " +
                         type_description(args[1]) + ".");
    ASSIGN_OR_RETURN(std::optional<std::string> bad, read_options(args[1], parse, encoding));
    if (bad) return Error::misc(n + "(...) argument #2 had invalid value: " + *bad);
  }
  ASSIGN_OR_RETURN(LookupOutcome outcome, env.lookup_template(name, parse, encoding));
  OrderedHash answer;
  answer.put("exists", TModel::from_boolean(outcome.found()));
  if (outcome.found()) {
    auto found = make_rc<FoundTemplate>();
    found->name = std::move(*outcome.found_name);
    found->result = std::move(outcome.result);
    answer.put("include", TModel(new IncludeDirective(found)));
    answer.put("import", TModel::from_method(import_found, found));
  }
  return TModel::from_hash(std::move(answer));
}

}  // namespace

TModel optional_template_method() { return TModel::from_method(get_optional_template); }

}  // namespace tovarn
