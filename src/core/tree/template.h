// template.h — a parsed template: its name, element tree, header data and the
// configuration snapshot it was parsed with. Shared by every run, on any
// thread, and immutable once built, with two exceptions that runs write:
// the key slots of member names (DotExpr::host_key, see HostKeySlot) and the
// output size hint below. Both are hints whose staleness is detected or
// harmless, and the slots are written only under the interpreter lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "core/tree/macro_def.h"
#include "core/tree/node_store.h"
#include "core/tree/template_element.h"
#include "template/configurable.h"
#include "template/rc.h"

namespace tovarn {


class Template : public RefCounted {
 public:
  // Holds the memory of the tree's nodes and names: declared first so that
  // it goes last, after every node's destructor has run.
  Rc<NodeStore> store;
  std::string name;                           // the normalised template name
  ElementList root;                           // top-level elements
  std::optional<std::string> declared_encoding;  // from the header
  std::optional<TemplateConfiguration> own_settings;  // overrides from the header or a factory
  std::map<std::string, Rc<MacroDef>> macros;  // every #macro/#function of the template
  // The configuration snapshot the template was parsed with, set by the
  // layer that loads templates. The tree sits below the configuration, so it
  // holds the snapshot opaquely; cache/configuration.h reads it back
  // (configuration_of).
  Rc<RefCounted> configuration;
  std::map<std::string, std::string> custom_attributes;
  std::map<std::string, std::string> ns_prefixes;
  // The size of the last output of this template, which the next run
  // reserves at once instead of growing its buffer step by step. A hint
  // only: runs on several threads may overwrite each other's.
  mutable std::atomic<size_t> output_size_hint{0};
  // A number no other template of the process has had: with a text's
  // address it names that text for good (texts never change once parsed),
  // for a host that keeps converted copies of long texts.
  const uint64_t serial;

  Template();
  ~Template() override;
};

}  // namespace tovarn
