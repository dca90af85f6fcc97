"""A small Flask application rendered by tovarn.

    PYTHONPATH=build/python FLASK_DEBUG=1 flask --app examples/flask_app/app.py run

Edit templates/index.html while it runs: the next request shows the change
(debug mode re-checks templates on every request). /export.csv is sent in
parts while the template renders.
"""
import datetime
import decimal

from flask import Flask, Response, flash, redirect, request

from tovarn.flask import Tovarn, render_template, stream_template

app = Flask(__name__)
app.secret_key = "example only"
Tovarn(app, locale="en_US", date_format="yyyy-MM-dd")

PRODUCTS = [
    {"name": "Tea <green>", "price": decimal.Decimal("4.50"), "added": datetime.date(2024, 3, 1)},
    {"name": "Coffee & cream", "price": decimal.Decimal("1234.5"), "added": datetime.date(2025, 1, 15)},
]


@app.context_processor
def site():
    return {"site_name": "Tovarn shop"}


@app.template_filter()
def initials(text):
    """A filter is a function in the templates: ${initials(site_name)}."""
    return "".join(word[0] for word in text.split()).upper()


@app.route("/")
def index():
    return render_template("index.html", products=PRODUCTS, who=request.args.get("who", "guest"))


@app.route("/about")
def about():
    return render_template("about.html", products=PRODUCTS, who=request.args.get("who", "guest"))


@app.route("/export.csv")
def export():
    return Response(stream_template("products.csv", products=PRODUCTS), mimetype="text/csv")


@app.route("/hello", methods=["POST"])
def hello():
    flash("Hello, " + request.form.get("who", "guest") + "!")
    return redirect("/")
