// built_ins_for_dates.cpp — the date built-ins: retyping date values and
// parsing strings into them (?date, ?time, ?datetime and the *_if_unknown
// forms), numbers of milliseconds as dates (?number_to_date, ...), and the
// ISO 8601 family (?iso, ?iso_utc_ms, ?iso_local_nz, ...).
//
// Uses the evaluation helpers and the date formatters of src/format; reads
// the locale, time-zone and date-format settings, nothing else of the
// environment.
#include <optional>
#include <string>

#include "builtins/built_in.h"
#include "core/eval.h"
#include "core/eval_util.h"
#include "format/calendar.h"
#include "format/iso_date_format.h"
#include "format/java_date_format.h"
#include "error/never.h"

namespace tovarn {

namespace {

std::string_view kind_name(DateKind kind) {
  switch (kind) {
    case DateKind::Date: return "DATE";
    case DateKind::Time: return "TIME";
    case DateKind::DateTime: return "DATETIME";
    case DateKind::Unknown: break;
  }
  NOT_REACHED("a value of unknown kind is converted before it is named");
  return "UNKNOWN";
}

Error not_applicable(const BuiltinCall& c, const TModel& v) {
  return Error::misc("?" + std::string(c.name()) + " is not applicable to " + type_description(v) + " value");
}

const std::string& format_setting(const Settings& s, DateKind kind) {
  switch (kind) {
    case DateKind::Date: return s.date_format;
    case DateKind::Time: return s.time_format;
    default: return s.datetime_format;
  }
}

TModel with_kind(DateValue d, DateKind kind) {
  d.kind = kind;
  return TModel::from_date(d);
}

// ---------------------------------------------------------------------------
// ?date, ?time, ?datetime: a date value is retyped (only date-times and
// values of unknown type may change type); a string is parsed by the
// argument, or else by the format setting of the requested type.

template <DateKind Kind>
Result<TModel> builtin_retype(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 1));
  ASSIGN_OR_RETURN(TModel target, eval_non_missing(env, c.target));
  if (target.has(Cap::Date)) {
    ASSIGN_OR_RETURN(DateValue d, target.get_date());
    if (d.kind == Kind) return target;
    if (d.kind == DateKind::DateTime || d.kind == DateKind::Unknown) return with_kind(d, Kind);
    return Error::misc("Cannot convert " + std::string(kind_name(d.kind)) + " to " + std::string(kind_name(Kind)));
  }
  if (!target.has(Cap::Scalar)) return not_applicable(c, target);
  ASSIGN_OR_RETURN(TextRef text, target.get_scalar());
  const Settings& s = env.settings();
  std::string format;
  if (c.arg_count() == 1) {
    ASSIGN_OR_RETURN(format, arg_string(env, c.args, 0));
  } else {
    format = format_setting(s, Kind);
  }
  ASSIGN_OR_RETURN(DateValue d, parse_date(text.view(), format, Kind, s.locale, s.time_zone));
  return TModel::from_date(d);
}

// ?date_if_unknown, ...: only a value of unknown type takes the new type.
template <DateKind Kind>
Result<TModel> builtin_if_unknown(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 0));
  ASSIGN_OR_RETURN(TModel target, eval_non_missing(env, c.target));
  if (!target.has(Cap::Date)) return not_applicable(c, target);
  ASSIGN_OR_RETURN(DateValue d, target.get_date());
  if (d.kind != DateKind::Unknown) return target;
  return with_kind(d, Kind);
}

// ---------------------------------------------------------------------------
// ?number_to_date, ...: milliseconds since 1970-01-01T00:00:00Z.

template <DateKind Kind>
Result<TModel> builtin_number_to(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 0));
  ASSIGN_OR_RETURN(TModel target, eval_non_missing(env, c.target));
  ASSIGN_OR_RETURN(TNumber n, target.get_number());
  const std::optional<int64_t> millis = trunc_i64(n);
  if (!millis) return Error::misc("Number doesn't fit into a 64 bit signed integer (long): " + n.to_plain_string());
  DateValue d;
  d.epoch_seconds = floor_div(*millis, 1000);
  d.nanos = static_cast<int32_t>(floor_mod(*millis, 1000) * 1'000'000);
  d.offset_seconds = zone_offset_at(env.settings().time_zone, d.epoch_seconds);
  d.kind = Kind;
  return TModel::from_date(d);
}

// ---------------------------------------------------------------------------
// The ISO 8601 family. The name carries the options: "iso", then "_utc" or
// "_local", then "_fz" or "_nz", then "_ms", "_m" or "_h", then "_nz".

enum class IsoZone : uint8_t { ArgumentOrSetting, Utc, Setting };

struct IsoBuiltin {
  IsoZone zone = IsoZone::ArgumentOrSetting;
  IsoOptions options;
};

IsoBuiltin decode_iso_name(std::string_view name) {
  IsoBuiltin b;
  name.remove_prefix(3);  // "iso"
  auto take = [&name](std::string_view part) {
    if (!name.starts_with(part)) return false;
    name.remove_prefix(part.size());
    return true;
  };
  if (take("_utc")) {
    b.zone = IsoZone::Utc;
    b.options.utc = IsoUtcUse::Utc;
  } else if (take("_local")) {
    b.zone = IsoZone::Setting;
  }
  if (take("_fz")) b.options.zone = IsoZoneVisibility::Always;
  if (take("_nz")) b.options.zone = IsoZoneVisibility::Never;
  // Without a precision the seconds are shown, and the milliseconds after
  // them when there are any; "_ms" always shows three digits.
  b.options.accuracy = IsoAccuracy::MillisIfPresent;
  if (take("_ms")) {
    b.options.accuracy = IsoAccuracy::Millis;
  } else if (take("_m")) {
    b.options.accuracy = IsoAccuracy::Minutes;
  } else if (take("_h")) {
    b.options.accuracy = IsoAccuracy::Hours;
  }
  if (take("_nz")) b.options.zone = IsoZoneVisibility::Never;
  return b;
}

Result<TModel> builtin_iso(Environment& env, const BuiltinCall& c) {
  const IsoBuiltin b = decode_iso_name(c.name());
  TRY(check_arg_count(c, 0, b.zone == IsoZone::ArgumentOrSetting ? 1 : 0));
  ASSIGN_OR_RETURN(TModel target, eval_non_missing(env, c.target));
  ASSIGN_OR_RETURN(DateValue d, target.get_date());
  std::optional<TzSetting> zone;
  if (c.arg_count() == 1) {
    ASSIGN_OR_RETURN(std::string zone_name, arg_string(env, c.args, 0));
    zone = parse_tz_setting(zone_name);
    if (!zone) {
      return Error::misc("The time zone string specified for ?iso(...) is not recognized as a valid time zone name: \"" +
                         zone_name + "\"");
    }
  }
  ASSIGN_OR_RETURN(std::string text,
                   format_iso_like_with_tz(d, b.options, false, zone ? *zone : env.settings().time_zone));
  return TModel::from_scalar(std::move(text));
}

constexpr BuiltinEntry kEntries[] = {
    {"date", builtin_retype<DateKind::Date>},
    {"date_if_unknown", builtin_if_unknown<DateKind::Date>},
    {"datetime", builtin_retype<DateKind::DateTime>},
    {"datetime_if_unknown", builtin_if_unknown<DateKind::DateTime>},
    {"iso", builtin_iso},
    {"iso_fz", builtin_iso},
    {"iso_h", builtin_iso},
    {"iso_h_nz", builtin_iso},
    {"iso_local", builtin_iso},
    {"iso_local_h", builtin_iso},
    {"iso_local_h_nz", builtin_iso},
    {"iso_local_m", builtin_iso},
    {"iso_local_m_nz", builtin_iso},
    {"iso_local_ms", builtin_iso},
    {"iso_local_ms_nz", builtin_iso},
    {"iso_local_nz", builtin_iso},
    {"iso_m", builtin_iso},
    {"iso_m_nz", builtin_iso},
    {"iso_ms", builtin_iso},
    {"iso_ms_nz", builtin_iso},
    {"iso_nz", builtin_iso},
    {"iso_utc", builtin_iso},
    {"iso_utc_fz", builtin_iso},
    {"iso_utc_h", builtin_iso},
    {"iso_utc_h_nz", builtin_iso},
    {"iso_utc_m", builtin_iso},
    {"iso_utc_m_nz", builtin_iso},
    {"iso_utc_ms", builtin_iso},
    {"iso_utc_ms_nz", builtin_iso},
    {"iso_utc_nz", builtin_iso},
    {"number_to_date", builtin_number_to<DateKind::Date>},
    {"number_to_datetime", builtin_number_to<DateKind::DateTime>},
    {"number_to_time", builtin_number_to<DateKind::Time>},
    {"time", builtin_retype<DateKind::Time>},
    {"time_if_unknown", builtin_if_unknown<DateKind::Time>},
};

}  // namespace

std::span<const BuiltinEntry> builtins_for_dates() { return kEntries; }

}  // namespace tovarn
