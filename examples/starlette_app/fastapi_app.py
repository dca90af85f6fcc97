"""The same shop as app.py, as a FastAPI application.

    PYTHONPATH=/usr/lib/python3/dist-packages:build/python \
        python3 -P -m uvicorn --app-dir examples/starlette_app fastapi_app:app

(FastAPI from Debian needs Debian's pydantic 1, hence its folder first.)
"""
from fastapi import FastAPI, Request
from fastapi.responses import HTMLResponse

from app import PRODUCTS, templates

app = FastAPI()


@app.get("/", response_class=HTMLResponse, name="index")
def index(request: Request, who: str = "guest"):
    return templates.TemplateResponse(request, "index.html", {"products": PRODUCTS, "who": who})


@app.get("/product/{n}", response_class=HTMLResponse, name="product")
def product(request: Request, n: int):
    return templates.TemplateResponse(request, "product.html", {"product": PRODUCTS[n]})


@app.get("/export.csv", name="export")
def export(request: Request):
    return templates.StreamingTemplateResponse(request, "products.csv", {"products": PRODUCTS})
