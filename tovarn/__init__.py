"""tovarn: a template engine for Python with its core in C++.

    import tovarn
    cfg = tovarn.TovConfiguration()
    cfg.put_template("hello.tvl", "Hello, ${name}!")
    print(cfg.get_template("hello.tvl").process({"name": "World"}))

    cfg = tovarn.TovConfiguration(directory="templates", locale="en_US", delay=0)
    print(cfg.get_template("page.html").render(user=user))
"""
from ._tovarn import (MissingValueError, ParseError, PyObjectWrapper, TemplateModelAdapter,
                      TemplateNotFoundError, TovarnError, TovConfiguration, TovTemplate)
from . import loaders

__version__ = "0.1.0"

__all__ = ["__version__", "TovConfiguration", "TovTemplate", "PyObjectWrapper", "TemplateModelAdapter", "TovarnError",
           "ParseError", "TemplateNotFoundError", "MissingValueError", "loaders"]
