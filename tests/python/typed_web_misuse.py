"""Wrong uses of tovarn.flask and tovarn.starlette: test_web_stubs.py expects
mypy --strict to report each line marked "wrong", and nothing else. Never run."""
import flask
from starlette.requests import Request

from tovarn.flask import Tovarn, render_template, render_template_string, stream_template
from tovarn.starlette import TovarnTemplates

Tovarn("app")  # wrong: not an application
render_template(3)  # wrong: not a name
number: int = render_template_string("${x}", x=1)  # wrong: the result is text
text: str = stream_template("big.html")  # wrong: the result is an iterator
Tovarn().init_app(flask.Flask("x")).render("x")  # wrong: no such method
templates = TovarnTemplates(directory=3)  # wrong: not a folder
templates.TemplateResponse(3, "x.html")  # wrong: neither call form


async def page(request: Request) -> str:
    return templates.TemplateResponse(request, "page.html")  # wrong: a response, not text
