// markup.h — Python objects that are already markup: the web libraries'
// convention of an __html__() method returning the safe HTML text.
#pragma once

#include <Python.h>

#include <optional>

#include "template/t_model.h"

namespace tovarn::py {

// The markup value (in `format`) of an object with an __html__ method;
// nullopt when it has none. False with a Python exception pending when
// __html__ failed or returned something other than a str. `plain`: the
// object is a plain instance (is_plain_instance), which can be asked more
// cheaply.
bool markup_of(PyObject* obj, OutputFormatKind format, std::optional<TModel>& out, bool plain = false);

// The format __html__ objects take when rendering in `output`: XHTML and XML
// markup is written the same way, anything else gets HTML.
OutputFormatKind markup_format_for(OutputFormatKind output);

}  // namespace tovarn::py
