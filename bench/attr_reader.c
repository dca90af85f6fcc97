/* The C reference of the benchmark's objects case: the least work a renderer
 * of that page must do. table(rows, names) reads each name of each row with
 * PyObject_GetAttr and writes
 *
 *   <table><tr><td>v</td>...</tr>...</table>
 *
 * with v as str() would print it (exact ints written here, str copied as
 * UTF-8, anything else through PyObject_Str), then decodes the buffer into
 * one str. No template, no escaping, no number format.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
    char *p;
    size_t len, cap;
} Buf;

/* Appends n bytes, growing the capacity by doubling from 4096 (or from the current capacity) until
   it fits: with len 4000, cap 4096 and n 200, cap becomes 8192. If realloc fails, it sets
   MemoryError and returns -1, and the old block stays in b->p for the caller to free. */
static int buf_put(Buf *b, const char *s, size_t n) {
    if (b->len + n > b->cap) {
        size_t cap = b->cap ? b->cap : 4096;
        while (cap < b->len + n)
            cap *= 2;
        char *p = realloc(b->p, cap);
        if (!p) {
            PyErr_NoMemory();
            return -1;
        }
        b->p = p;
        b->cap = cap;
    }
    memcpy(b->p + b->len, s, n);
    b->len += n;
    return 0;
}

/* Only for string literals: sizeof counts the array minus its terminating NUL, so a pointer
   argument would give the pointer's size instead. */
#define PUT_LITERAL(b, s) buf_put((b), (s), sizeof(s) - 1)

static int put_long(Buf *b, long long v) {
    /* 24 bytes hold the 19 digits of 2^63 plus the sign. */
    char digits[24];
    char *end = digits + sizeof digits, *p = end;
    /* The magnitude is taken in unsigned arithmetic so that LLONG_MIN does not overflow: 0 -
       (unsigned)LLONG_MIN is 2^63. */
    unsigned long long u = v < 0 ? 0ULL - (unsigned long long)v : (unsigned long long)v;
    /* Digits are written backwards from the end of the array; the do-while writes "0" for zero. */
    do {
        *--p = (char)('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0)
        *--p = '-';
    return buf_put(b, p, (size_t)(end - p));
}

static int put_str(Buf *b, PyObject *s) {
    Py_ssize_t n;
    const char *text = PyUnicode_AsUTF8AndSize(s, &n);
    return text ? buf_put(b, text, (size_t)n) : -1;
}

static int put_value(Buf *b, PyObject *v) {
    /* Only exact int and str take the fast paths; subclasses go through PyObject_Str below so that
       an overriding __str__ is used. */
    if (PyLong_CheckExact(v)) {
        int overflow;
        long long x = PyLong_AsLongLongAndOverflow(v, &overflow);
        /* An int beyond long long range sets overflow and falls through to PyObject_Str. A -1
           result is an error only when an exception is also set. */
        if (!overflow)
            return x == -1 && PyErr_Occurred() ? -1 : put_long(b, x);
    } else if (PyUnicode_CheckExact(v)) {
        return put_str(b, v);
    }
    PyObject *s = PyObject_Str(v);
    if (!s)
        return -1;
    int rc = put_str(b, s);
    Py_DECREF(s);
    return rc;
}

/* names must be the list or tuple from PySequence_Fast; each attribute reference is released after
   its cell is written, on failure as well. */
static int put_row(Buf *b, PyObject *row, PyObject *names) {
    if (PUT_LITERAL(b, "<tr>") < 0)
        return -1;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(names);
    PyObject **name = PySequence_Fast_ITEMS(names);
    for (Py_ssize_t k = 0; k < n; k++) {
        PyObject *v = PyObject_GetAttr(row, name[k]);
        if (!v)
            return -1;
        /* The || chain stops at the first failing write. */
        int rc = PUT_LITERAL(b, "<td>") < 0 || put_value(b, v) < 0 || PUT_LITERAL(b, "</td>") < 0 ? -1 : 0;
        Py_DECREF(v);
        if (rc < 0)
            return -1;
    }
    return PUT_LITERAL(b, "</tr>");
}

static PyObject *table(PyObject *self, PyObject *args) {
    PyObject *rows_arg, *names_arg;
    if (!PyArg_ParseTuple(args, "OO:table", &rows_arg, &names_arg))
        return NULL;
    /* PySequence_Fast yields a list or tuple whose items are read by pointer; both references are
       released at done. */
    PyObject *rows = PySequence_Fast(rows_arg, "rows must be a sequence");
    if (!rows)
        return NULL;
    PyObject *names = PySequence_Fast(names_arg, "names must be a sequence");
    if (!names) {
        Py_DECREF(rows);
        return NULL;
    }
    Buf b = {NULL, 0, 0};
    PyObject *result = NULL;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(rows);
    PyObject **row = PySequence_Fast_ITEMS(rows);
    if (PUT_LITERAL(&b, "<table>") < 0)
        goto done;
    for (Py_ssize_t i = 0; i < n; i++)
        if (put_row(&b, row[i], names) < 0)
            goto done;
    if (PUT_LITERAL(&b, "</table>") < 0)
        goto done;
    /* The buffer holds only UTF-8 text and ASCII digits and tags, decoded once; empty rows still
       give "<table></table>". */
    result = PyUnicode_DecodeUTF8(b.p, (Py_ssize_t)b.len, NULL);
/* Every path frees the buffer and releases both sequences; result stays NULL when a Python
   exception is set. */
done:
    free(b.p);
    Py_DECREF(names);
    Py_DECREF(rows);
    return result;
}

static PyMethodDef methods[] = {
    {"table", table, METH_VARARGS, "table(rows, names): the objects case's page, read with PyObject_GetAttr."},
    {NULL, NULL, 0, NULL},
};

/* m_size -1: the module keeps no per-module state. */
static struct PyModuleDef module = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "bench_attr_reader",
    .m_size = -1,
    .m_methods = methods,
};

PyMODINIT_FUNC PyInit_bench_attr_reader(void) { return PyModule_Create(&module); }
