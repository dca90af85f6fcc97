"""A small application written against tovarn's type information. The test
suite type-checks it with `mypy --strict` and runs it (tests/python/test_stubs.py),
so the stubs can neither drift from the module nor be too loose to catch a
mistake.

    PYTHONPATH=build/python python3 examples/typed/app.py
"""
from __future__ import annotations

import io
import os
import tempfile
from typing import Iterator

import tovarn
from tovarn.loaders import ChoiceLoader, FileSystemLoader, FunctionLoader


def configure(folder: str) -> tovarn.TovConfiguration:
    cfg = tovarn.TovConfiguration(locale="en_US", delay=0)
    snippets = {"footer.tvl": "-- ${site}"}
    cfg.set_template_loader(ChoiceLoader([FileSystemLoader(folder), FunctionLoader(snippets.get)]))
    cfg.set_shared_variable("site", "example.org")
    cfg.put_template("hello.tvl", "Hello, ${user.name}! <#list items as i>${i}<#sep>, </#list>\n<#include 'footer.tvl'>")
    return cfg


def describe(error: tovarn.TovarnError) -> str:
    where = f"{error.template_name or '?'}:{error.line or 0}:{error.column or 0}"
    kind = "missing value" if isinstance(error, tovarn.MissingValueError) else type(error).__name__
    hints = " ".join(getattr(error, "__notes__", []))
    return f"{where} {kind} {hints}".rstrip()


def page(cfg: tovarn.TovConfiguration, name: str, **data: object) -> str:
    template: tovarn.TovTemplate = cfg.get_template(name)
    return template.render(**data)


def parts(template: tovarn.TovTemplate, data: dict[str, object]) -> Iterator[str]:
    yield from template.stream(data)


def needs(template: tovarn.TovTemplate) -> list[str]:
    return sorted(template.undeclared_variables())


def main() -> None:
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "page.tvl"), "w", encoding="utf-8") as f:
            f.write("<p>${usr}</p>")
        cfg = configure(folder)
        hello = cfg.get_template("hello.tvl")
        print(needs(hello))
        print(page(cfg, "hello.tvl", user={"name": "Ada"}, items=[1, 2]))
        out = io.StringIO()
        hello.process_to({"user": {"name": "Bo"}, "items": []}, out)
        print(out.getvalue() == "".join(parts(hello, {"user": {"name": "Bo"}, "items": []})))
        try:
            page(cfg, "page.tvl", user="Cy")
        except tovarn.TovarnError as e:
            print(describe(e))
        cfg.set_max_render_time(5.0)
        wrapper = tovarn.PyObjectWrapper(attributes_shadow_items=False)
        cfg.set_object_wrapper(wrapper)
        print(tovarn.__version__.count(".") == 2)


if __name__ == "__main__":
    main()
