// collector.cpp — the walk over engine structures behind tp_traverse (see
// collector.h for the counting rule).
#include "python/collector.h"

#include "cache/configuration.h"
#include "core/tree/template.h"
#include "python/models.h"
#include "python/python_loader.h"
#include "python/wrapper.h"

namespace tovarn::py {

void HeldObjects::configuration(const Configuration* c) {
  if (c) edge(c, Kind::Configuration);
}

void HeldObjects::template_tree(const Template* t) {
  if (t) edge(t, Kind::Template);
}

void HeldObjects::wrapper(const WrapperState* w) {
  if (w) edge(w, Kind::Wrapper);
}

void HeldObjects::value(const TModel& v) {
  // Only values that keep a Python object matter; the others (engine
  // hashes and sequences among them) are not opened, so what they hold
  // counts as held from elsewhere.
  if (const auto* host = dynamic_cast<const PyObjectModel*>(v.get())) edge(host, Kind::HostValue);
}

// Counts one more reference met to p. The first time p is seen, its kind is recorded and it is
// queued for walk to open, so each structure is opened at most once however many paths reach it.
void HeldObjects::edge(const RefCounted* p, Kind kind) {
  auto [it, added] = nodes_.try_emplace(p);
  ++it->second.found;
  if (added) it->second.kind = kind, pending_.push_back(p);
}

// Lists what p holds. Python objects it owns directly go to n.objects, and structures it refers to
// go to n.children. Each child is counted through edge, so a child named twice by one parent
// counts twice.
void HeldObjects::open(const RefCounted* p, Node& n) {
  n.opened = true;
  std::vector<std::pair<const RefCounted*, Kind>> children;
  auto value = [&](const TModel& v) {
    if (const auto* host = dynamic_cast<const PyObjectModel*>(v.get())) children.emplace_back(host, Kind::HostValue);
  };
  switch (n.kind) {
    case Kind::Configuration: {
      const auto& c = static_cast<const Configuration&>(*p);
      if (const auto* loader = dynamic_cast<const PythonLoader*>(c.loader.get())) children.emplace_back(loader, Kind::Loader);
      for (const auto& [name, v] : c.shared_variables) value(v);
      // Each cached template becomes a child. Opening a template leads back to its configuration,
      // so the configuration gains one found reference per such template.
      c.for_each_cached_template([&](const Template& t) { children.emplace_back(&t, Kind::Template); });
      break;
    }
    case Kind::Template: {
      const auto& t = static_cast<const Template&>(*p);
      if (t.configuration) children.emplace_back(t.configuration.get(), Kind::Configuration);
      break;
    }
    case Kind::Wrapper:
      static_cast<const WrapperState&>(*p).for_each_cached([&](PyObject* o, const TModel& v) {
        n.objects.push_back(o);
        value(v);
      });
      break;
    case Kind::HostValue: {
      const auto& host = static_cast<const PyObjectModel&>(*p);
      n.objects.push_back(host.object());
      if (PyObject* lent = host.lent_object()) n.objects.push_back(lent);
      if (const WrapperState* w = host.wrapper_state()) children.emplace_back(w, Kind::Wrapper);
      break;
    }
    case Kind::Loader:
      n.objects.push_back(static_cast<const PythonLoader&>(*p).object());
      break;
  }
  std::vector<const RefCounted*> list;
  list.reserve(children.size());
  for (const auto& [child, kind] : children) list.push_back(child);
  // The children are kept for the spread phase of walk, which marks everything below a structure
  // that is held from elsewhere.
  n.children = std::move(list);
  for (const auto& [child, kind] : children) edge(child, kind);
}

void HeldObjects::walk() {
  // Opens structures depth first until none is pending; opening one may queue new ones.
  while (!pending_.empty()) {
    const RefCounted* p = pending_.back();
    pending_.pop_back();
    Node& n = nodes_.at(p);
    if (!n.opened) open(p, n);
  }
  // What is held from outside the walk, and everything below it, is not ours.
  std::vector<const RefCounted*> spread;
  for (auto& [p, n] : nodes_)
    if (n.found < p->ref_count()) n.elsewhere = true, spread.push_back(p);
  while (!spread.empty()) {
    const RefCounted* p = spread.back();
    spread.pop_back();
    // Each child of a marked node is marked, and its own children are followed. The elsewhere
    // check stops revisits in shared or cyclic structures.
    for (const RefCounted* child : nodes_.at(p).children) {
      Node& c = nodes_.at(child);
      if (!c.elsewhere) c.elsewhere = true, spread.push_back(child);
    }
  }
}

int HeldObjects::visit(visitproc visit, void* arg) noexcept {
  try {
    walk();
  } catch (...) {
    return 0;  // out of memory: visiting nothing only keeps cycles alive
  }
  // Only the objects of nodes held solely through the traversed object are reported. Py_VISIT
  // returns at once if the visit callback returns nonzero.
  for (const auto& [p, n] : nodes_) {
    if (n.elsewhere) continue;
    for (PyObject* o : n.objects) Py_VISIT(o);
  }
  return 0;
}

}  // namespace tovarn::py
