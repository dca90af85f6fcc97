"""The example site's views and its context processor."""
import datetime
import decimal

from django.shortcuts import render

from tovarn.django import stream_template

PRODUCTS = [
    {"name": "Tea <green>", "price": decimal.Decimal("4.50"), "added": datetime.date(2024, 3, 1)},
    {"name": "Coffee & cream", "price": decimal.Decimal("1234.5"), "added": datetime.date(2025, 1, 15)},
]


def site(request):
    """Every template sees the site's name."""
    return {"site_name": "Tovarn shop"}


def index(request):
    who = request.POST.get("who") if request.method == "POST" else request.GET.get("who", "guest")
    return render(request, "index.html", {"products": PRODUCTS, "who": who})


def export(request):
    # Made while it is sent: a long export never sits whole in memory.
    return stream_template(request, "export.csv", {"products": PRODUCTS}, content_type="text/csv")
