"""An application typed against tovarn.flask and tovarn.starlette: mypy --strict
passes it (test_web_stubs.py). Never run."""
from typing import Iterator

import flask
from starlette.applications import Starlette
from starlette.requests import Request
from starlette.responses import Response
from starlette.routing import Route

from tovarn.flask import Tovarn, render_template, stream_template
from tovarn.starlette import TovarnTemplates

app = flask.Flask(__name__)
Tovarn(app, locale="de_DE")


@app.route("/")
def index() -> str:
    return render_template("index.html", user="ann")


@app.route("/big")
def big() -> flask.Response:
    parts: Iterator[str] = stream_template(["big.html", "fallback.html"], n=3)
    return flask.Response(parts)


def site(request: Request) -> dict[str, str]:
    return {"site_name": "x"}


templates = TovarnTemplates(directory="templates", context_processors=[site], delay=0)


async def page(request: Request) -> Response:
    return templates.TemplateResponse(request, "page.html", {"n": 1})


async def old(request: Request) -> Response:
    return templates.TemplateResponse("page.html", {"request": request}, status_code=404)


async def stream(request: Request) -> Response:
    return templates.StreamingTemplateResponse(request, "rows.csv", media_type="text/csv")


star = Starlette(routes=[Route("/", page), Route("/old", old), Route("/s", stream)])
name: str = templates.get_template("page.html").name
