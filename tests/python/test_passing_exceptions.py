"""Exceptions that ask the program to stop (KeyboardInterrupt, SystemExit,
MemoryError and other exceptions outside Exception) pass through every entry
point unchanged: the very object raised by host code reaches the caller, no
matter where the engine met it (installing a loader, asking it for a source,
reading a member, calling a function, iterating, an #attempt around it).
Ordinary exceptions keep their documented conversions."""
import io
import unittest

from tovarn import TovConfiguration, TovarnError


class CustomStop(BaseException):
    """Outside Exception, like KeyboardInterrupt."""


STOPS = (KeyboardInterrupt, SystemExit, MemoryError, CustomStop)


class Raising:
    """Raises `exc` from everything the engine may ask of it."""

    def __init__(self, exc):
        self.exc = exc

    @property
    def get_source(self):
        raise self.exc

    @property
    def member(self):
        raise self.exc

    def __call__(self, *args):
        raise self.exc

    def __iter__(self):
        raise self.exc

    def __html__(self):
        raise self.exc


class LoaderRaising:
    def __init__(self, exc):
        self.exc = exc

    def get_source(self, name):
        raise self.exc


def render(source, data, handler="rethrow", **settings):
    cfg = TovConfiguration(**settings)
    cfg.set_template_exception_handler(handler)
    cfg.put_template("t", source)
    return cfg.get_template("t").process(data)


def install_through_keyword(exc):
    TovConfiguration(loader=Raising(exc))


def install_through_setter(exc):
    TovConfiguration().set_template_loader(Raising(exc))


def get_template_from_loader(exc):
    TovConfiguration(loader=LoaderRaising(exc)).get_template("missing")


def include_from_loader(exc):
    cfg = TovConfiguration(loader=LoaderRaising(exc))
    cfg.put_template("t", "<#attempt><#include 'inc'><#recover>r</#attempt>")
    cfg.get_template("t").process({})


def read_member(exc):
    render("${o.member}", {"o": Raising(exc)})


def read_member_in_attempt(exc):
    render("<#attempt>${o.member}<#recover>recovered</#attempt>", {"o": Raising(exc)})


def call_in_attempt_with_ignore(exc):
    render("<#attempt>${o()}<#recover>recovered</#attempt>", {"o": Raising(exc)}, "ignore")


def iterate(exc):
    render("<#list o as x>${x}</#list>", {"o": Raising(exc)})


def markup(exc):
    render("${o}", {"o": Raising(exc)}, output_format="HTML")


def render_keywords(exc):
    cfg = TovConfiguration()
    cfg.put_template("t", "<#attempt>${o.member}<#recover>r</#attempt>")
    cfg.get_template("t").render(o=Raising(exc))


def process_to(exc):
    cfg = TovConfiguration()
    cfg.put_template("t", "a${o.member}")
    cfg.get_template("t").process_to({"o": Raising(exc)}, io.StringIO())


ENTRY_POINTS = [
    install_through_keyword, install_through_setter, get_template_from_loader, include_from_loader,
    read_member, read_member_in_attempt, call_in_attempt_with_ignore, iterate, markup, render_keywords,
    process_to,
]


class PassingExceptionsTest(unittest.TestCase):
    def test_stopping_exceptions_reach_the_caller_as_themselves(self):
        for entry in ENTRY_POINTS:
            for exc_type in STOPS:
                with self.subTest(entry=entry.__name__, exc=exc_type.__name__):
                    raised = exc_type("stop now")
                    with self.assertRaises(exc_type) as cm:
                        entry(raised)
                    self.assertIs(raised, cm.exception)

    def test_ordinary_exceptions_keep_their_conversions(self):
        # A loader whose get_source is missing is a TypeError; one whose
        # get_source property fails with an ordinary error raises that error.
        with self.assertRaises(TypeError):
            TovConfiguration(loader=object())
        with self.assertRaises(TypeError):
            TovConfiguration().set_template_loader(object())
        with self.assertRaises(LookupError):
            TovConfiguration(loader=Raising(LookupError("lookup")))
        with self.assertRaises(TypeError):
            TovConfiguration(no_such_setting=1)
        # Inside a run, an ordinary error is a TovarnError with the original
        # as its cause, and #attempt recovers from it.
        with self.assertRaises(TovarnError) as cm:
            read_member(ValueError("bad"))
        self.assertIsInstance(cm.exception.__cause__, ValueError)
        self.assertEqual("recovered", render("<#attempt>${o.member}<#recover>recovered</#attempt>",
                                             {"o": Raising(ValueError("bad"))}))

    def test_configuration_stays_usable_after_a_stop(self):
        cfg = TovConfiguration()
        cfg.put_template("t", "<#attempt>${o.member}<#recover>r</#attempt>")
        tpl = cfg.get_template("t")
        with self.assertRaises(MemoryError):
            tpl.process({"o": Raising(MemoryError())})
        self.assertEqual("r", tpl.process({"o": Raising(ValueError())}))


if __name__ == "__main__":
    unittest.main()
