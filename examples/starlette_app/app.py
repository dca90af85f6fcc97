"""A small Starlette application rendered by tovarn.

    PYTHONPATH=build/python:/usr/lib/python3/dist-packages \
        python3 -P -m uvicorn --app-dir examples/starlette_app app:app

Edit templates/index.html while it runs: the next request shows the change.
/export.csv is sent in parts while the template renders.
"""
import datetime
import decimal
import os

from starlette.applications import Starlette
from starlette.exceptions import HTTPException
from starlette.routing import Route

from tovarn.starlette import TovarnTemplates

HERE = os.path.dirname(os.path.abspath(__file__))

PRODUCTS = [
    {"name": "Tea <green>", "price": decimal.Decimal("4.50"), "added": datetime.date(2024, 3, 1)},
    {"name": "Coffee & cream", "price": decimal.Decimal("1234.5"), "added": datetime.date(2025, 1, 15)},
]


def site(request):
    return {"site_name": "Tovarn shop"}


templates = TovarnTemplates(directory=os.path.join(HERE, "templates"), context_processors=[site],
                            locale="en_US", date_format="yyyy-MM-dd")


async def index(request):
    return templates.TemplateResponse(request, "index.html",
                                      {"products": PRODUCTS, "who": request.query_params.get("who", "guest")})


async def product(request):
    n = request.path_params["n"]
    if n >= len(PRODUCTS):
        raise HTTPException(404)
    return templates.TemplateResponse(request, "product.html", {"product": PRODUCTS[n]})


async def export(request):
    return templates.StreamingTemplateResponse(request, "products.csv", {"products": PRODUCTS})


app = Starlette(routes=[
    Route("/", index, name="index"),
    Route("/product/{n:int}", product, name="product"),
    Route("/export.csv", export, name="export"),
])
