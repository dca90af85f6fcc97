// output_text.h — a run's output as a Python str.
//
//   RenderedOutput out;
//   TRY(process_template(tpl, root, out));
//   PyObject* text = output_to_str(out);   // new reference, or null
//
// The output's bytes are decoded as UTF-8. The long static texts a run left
// out as pieces (StaticPiece) come from a cache of texts converted once, and
// the parts are joined: a page that is mostly fixed text then costs one copy
// of it per render instead of a copy into the output and a decode.
#pragma once

#include <Python.h>

#include "core/environment.h"

namespace tovarn::py {

// The str of `out`; null with a Python exception pending (a
// UnicodeDecodeError when the bytes are not valid UTF-8).
PyObject* output_to_str(const RenderedOutput& out);

}  // namespace tovarn::py
