#!/usr/bin/env python3
"""Writes assets/studies.json, the chart's built-in study library, from the tables below.

    python3 tools/studies/gen_studies.py           # (re)write the document
    python3 tools/studies/gen_studies.py --check   # fail when the document is out of date

The output is deterministic: members in a fixed order, two-space indent, UTF-8, integers written
without a decimal point. Standard library only.
"""

import json
import pathlib
import re
import sys

# One row per study, in library order:
#   (key, name, category, pane, parameters, series labels, levels, range)
# parameters: "key = default [min..max]" joined by "; " ("" for none); series labels joined by
# ", " with the kind in parentheses when it is not a line; levels joined by ", "; range "low..high".
STUDIES = [
    ("sma", "Simple Moving Average", "Trend", "overlay",
     "period = 20 [1..500]",
     "Simple Moving Average", "", ""),
    ("ema", "Exponential Moving Average", "Trend", "overlay",
     "period = 20 [1..500]",
     "Exponential Moving Average", "", ""),
    ("wma", "Weighted Moving Average", "Trend", "overlay",
     "period = 20 [1..500]",
     "Weighted Moving Average", "", ""),
    ("bollinger", "Bollinger Bands", "Channels", "overlay",
     "period = 20 [1..500]; deviations = 2 [0.1..10]",
     "Upper, Middle, Lower", "", ""),
    ("sar", "Parabolic SAR", "Trend", "overlay",
     "step = 0.02 [0.001..0.2]; max = 0.2 [0.01..1]",
     "SAR (dots)", "", ""),
    ("vwap", "Session VWAP", "Trend", "overlay",
     "",
     "VWAP", "", ""),
    ("ichimoku", "Ichimoku Cloud", "Trend", "overlay",
     "conversion = 9 [1..500]; base = 26 [1..500]; spanB = 52 [1..500]",
     "Tenkan, Kijun, Span A, Span B, Chikou", "", ""),
    ("rsi", "Relative Strength Index", "Momentum", "separate",
     "period = 14 [1..500]",
     "RSI", "30, 70", "0..100"),
    ("macd", "MACD", "Momentum", "separate",
     "fast = 12 [1..500]; slow = 26 [1..500]; signal = 9 [1..500]",
     "MACD, Signal, Histogram (histogram)", "0", ""),
    ("stochastic", "Stochastic", "Momentum", "separate",
     "kPeriod = 14 [1..500]; kSmooth = 3 [1..500]; dPeriod = 3 [1..500]",
     "%K, %D", "20, 80", "0..100"),
    ("atr", "Average True Range", "Volatility", "separate",
     "period = 14 [1..500]",
     "ATR", "", ""),
    ("adx", "ADX / Directional Movement", "Momentum", "separate",
     "period = 14 [1..500]",
     "ADX, +DI, -DI", "25", ""),
    ("cci", "Commodity Channel Index", "Momentum", "separate",
     "period = 20 [1..500]",
     "CCI", "-100, 100", ""),
    ("keltner", "Keltner Channel", "Channels", "overlay",
     "period = 20 [1..500]; atrPeriod = 10 [1..500]; multiplier = 2 [0.1..10]",
     "Upper, Middle, Lower", "", ""),
    ("donchian", "Donchian Channel", "Channels", "overlay",
     "period = 20 [1..500]",
     "Upper, Middle, Lower", "", ""),
    ("envelopes", "Moving Average Envelopes", "Channels", "overlay",
     "period = 20 [1..500]; percent = 0.25 [0.01..20]",
     "Upper, Middle, Lower", "", ""),
    ("autofib", "Auto Fibonacci Retracement", "Levels", "overlay",
     "period = 100 [1..500]",
     "0%, 23.6%, 38.2%, 50.0%, 61.8%, 78.6%, 100%", "", ""),
    ("stochrsi", "Stochastic RSI", "Momentum", "separate",
     "rsiPeriod = 14 [1..500]; stochPeriod = 14 [1..500]; kSmooth = 3 [1..500]; dPeriod = 3 [1..500]",
     "%K, %D", "20, 80", "0..100"),
    ("williams", "Williams %R", "Momentum", "separate",
     "period = 14 [1..500]",
     "%R", "-80, -20", "-100..0"),
    ("momentum", "Momentum", "Momentum", "separate",
     "period = 14 [1..500]",
     "Momentum", "0", ""),
    ("ao", "Awesome Oscillator", "Momentum", "separate",
     "fast = 5 [1..500]; slow = 34 [1..500]",
     "AO (histogram)", "0", ""),
    ("dema", "Double Exponential Moving Average", "Trend", "overlay",
     "period = 20 [1..500]",
     "DEMA", "", ""),
    ("tema", "Triple Exponential Moving Average", "Trend", "overlay",
     "period = 20 [1..500]",
     "TEMA", "", ""),
    ("hma", "Hull Moving Average", "Trend", "overlay",
     "period = 20 [2..500]",
     "HMA", "", ""),
    ("rma", "Wilder Smoothed Moving Average", "Trend", "overlay",
     "period = 20 [1..500]",
     "RMA", "", ""),
    ("trima", "Triangular Moving Average", "Trend", "overlay",
     "period = 20 [1..500]",
     "TRIMA", "", ""),
    ("vwma", "Volume Weighted Moving Average", "Trend", "overlay",
     "period = 20 [1..500]",
     "VWMA", "", ""),
    ("kama", "Kaufman Adaptive Moving Average", "Trend", "overlay",
     "period = 10 [1..500]; fast = 2 [1..500]; slow = 30 [1..500]",
     "KAMA", "", ""),
    ("zlema", "Zero Lag Exponential Moving Average", "Trend", "overlay",
     "period = 20 [1..500]",
     "ZLEMA", "", ""),
    ("t3", "Tillson T3", "Trend", "overlay",
     "period = 5 [1..500]; factor = 0.7 [0..1]",
     "T3", "", ""),
    ("alma", "Arnaud Legoux Moving Average", "Trend", "overlay",
     "period = 9 [1..500]; offset = 0.85 [0..1]; sigma = 6 [0.1..20]",
     "ALMA", "", ""),
    ("mcginley", "McGinley Dynamic", "Trend", "overlay",
     "period = 14 [1..500]",
     "McGinley", "", ""),
    ("lsma", "Least Squares Moving Average", "Trend", "overlay",
     "period = 25 [2..500]",
     "LSMA", "", ""),
    ("supertrend", "Supertrend", "Trend", "overlay",
     "period = 10 [1..500]; multiplier = 3 [0.1..10]",
     "Supertrend", "", ""),
    ("chandelier", "Chandelier Exit", "Channels", "overlay",
     "period = 22 [1..500]; multiplier = 3 [0.1..10]",
     "Long exit, Short exit", "", ""),
    ("highlow", "High Low Moving Average", "Channels", "overlay",
     "period = 20 [1..500]",
     "High MA, Low MA", "", ""),
    ("pivot_classic", "Classic Pivot Points", "Levels", "overlay",
     "",
     "P, R1, R2, R3, S1, S2, S3", "", ""),
    ("pivot_fibonacci", "Fibonacci Pivot Points", "Levels", "overlay",
     "",
     "P, R1, R2, R3, S1, S2, S3", "", ""),
    ("pivot_camarilla", "Camarilla Pivot Points", "Levels", "overlay",
     "",
     "P, R1, R2, R3, S1, S2, S3", "", ""),
    ("pivot_woodie", "Woodie Pivot Points", "Levels", "overlay",
     "",
     "P, R1, R2, R3, S1, S2, S3", "", ""),
    ("anchoredvwap", "Anchored VWAP", "Trend", "overlay",
     "anchor = 0 [0..4102444800000]",
     "Anchored VWAP", "", ""),
    ("vwapbands", "Session VWAP Deviation Bands", "Channels", "overlay",
     "deviations = 2 [0.1..5]",
     "Upper, VWAP, Lower", "", ""),
    ("stddev", "Standard Deviation", "Volatility", "separate",
     "period = 20 [1..500]",
     "Standard Deviation", "", ""),
    ("variance", "Variance", "Volatility", "separate",
     "period = 20 [1..500]",
     "Variance", "", ""),
    ("historicalvol", "Historical Volatility", "Volatility", "separate",
     "period = 20 [1..500]; annual = 252 [1..1000000]",
     "HV %", "", ""),
    ("natr", "Normalized ATR", "Volatility", "separate",
     "period = 14 [1..500]",
     "NATR %", "", ""),
    ("bbwidth", "Bollinger Bandwidth", "Volatility", "separate",
     "period = 20 [1..500]",
     "Bandwidth %", "", ""),
    ("bbpercentb", "Bollinger %B", "Momentum", "separate",
     "period = 20 [1..500]",
     "%B", "0, 1", ""),
    ("donchianwidth", "Donchian Channel Width", "Volatility", "separate",
     "period = 20 [1..500]",
     "Width %", "", ""),
    ("chaikinvol", "Chaikin Volatility", "Volatility", "separate",
     "period = 10 [1..500]; change = 10 [1..500]",
     "Chaikin volatility", "", ""),
    ("ulcer", "Ulcer Index", "Volatility", "separate",
     "period = 14 [1..500]",
     "Ulcer", "", ""),
    ("mass", "Mass Index", "Volatility", "separate",
     "period = 25 [1..500]",
     "Mass", "27, 26.5", ""),
    ("chop", "Choppiness Index", "Volatility", "separate",
     "period = 14 [2..500]",
     "CHOP", "38.2, 61.8", ""),
    ("efficiency", "Kaufman Efficiency Ratio", "Momentum", "separate",
     "period = 10 [1..500]",
     "Efficiency", "", "0..1"),
    ("roc", "Rate of Change", "Momentum", "separate",
     "period = 12 [1..500]",
     "ROC %", "0", ""),
    ("ppo", "Percentage Price Oscillator", "Momentum", "separate",
     "fast = 12 [1..500]; slow = 26 [1..500]; signal = 9 [1..500]",
     "PPO, Signal", "0", ""),
    ("aroon", "Aroon", "Momentum", "separate",
     "period = 25 [1..500]",
     "Up, Down", "", "0..100"),
    ("aroonosc", "Aroon Oscillator", "Momentum", "separate",
     "period = 25 [1..500]",
     "Aroon oscillator", "0", "-100..100"),
    ("trix", "TRIX", "Momentum", "separate",
     "period = 15 [1..500]",
     "TRIX", "0", ""),
    ("tsi", "True Strength Index", "Momentum", "separate",
     "long = 25 [1..500]; short = 13 [1..500]",
     "TSI", "0", "-100..100"),
    ("dpo", "Detrended Price Oscillator", "Momentum", "separate",
     "period = 20 [1..500]",
     "DPO", "0", ""),
    ("cmo", "Chande Momentum Oscillator", "Momentum", "separate",
     "period = 14 [1..500]",
     "CMO", "-50, 50", "-100..100"),
    ("ultimate", "Ultimate Oscillator", "Momentum", "separate",
     "",
     "Ultimate", "30, 70", "0..100"),
    ("fisher", "Fisher Transform", "Momentum", "separate",
     "period = 10 [1..500]",
     "Fisher, Trigger", "0", ""),
    ("coppock", "Coppock Curve", "Momentum", "separate",
     "period = 10 [1..500]",
     "Coppock", "0", ""),
    ("kst", "Know Sure Thing", "Momentum", "separate",
     "",
     "KST, Signal", "0", ""),
    ("smi", "Stochastic Momentum Index", "Momentum", "separate",
     "period = 14 [1..500]",
     "SMI", "-40, 40", "-100..100"),
    ("connors", "Connors RSI", "Momentum", "separate",
     "period = 100 [1..500]",
     "CRSI", "20, 80", "0..100"),
    ("vortex", "Vortex Indicator", "Momentum", "separate",
     "period = 14 [1..500]",
     "VI+, VI-", "1", ""),
    ("demarker", "DeMarker", "Momentum", "separate",
     "period = 14 [1..500]",
     "DeM", "0.3, 0.7", "0..1"),
    ("elderray", "Elder Ray Bull / Bear Power", "Momentum", "separate",
     "period = 13 [1..500]",
     "Bull power, Bear power", "0", ""),
    ("force", "Force Index", "Volume", "separate",
     "period = 13 [1..500]",
     "Force", "0", ""),
    ("accelerator", "Accelerator Oscillator", "Momentum", "separate",
     "",
     "AC (histogram)", "0", ""),
    ("bop", "Balance of Power", "Momentum", "separate",
     "",
     "BOP", "0", "-1..1"),
    ("rvi", "Relative Vigor Index", "Momentum", "separate",
     "period = 10 [1..500]",
     "RVI, Signal", "0", ""),
    ("stc", "Schaff Trend Cycle", "Momentum", "separate",
     "period = 10 [1..500]",
     "STC", "25, 75", "0..100"),
    ("trendintensity", "Trend Intensity Index", "Momentum", "separate",
     "period = 30 [1..500]",
     "TII", "20, 80", "0..100"),
    ("qstick", "Qstick", "Momentum", "separate",
     "period = 14 [1..500]",
     "Qstick", "0", ""),
    ("imi", "Intraday Momentum Index", "Momentum", "separate",
     "period = 14 [1..500]",
     "IMI", "30, 70", "0..100"),
    ("psychological", "Psychological Line", "Momentum", "separate",
     "period = 12 [1..500]",
     "PSY", "25, 75", "0..100"),
    ("obv", "On Balance Volume", "Volume", "separate",
     "",
     "OBV", "", ""),
    ("adl", "Accumulation / Distribution", "Volume", "separate",
     "",
     "A/D", "", ""),
    ("cmf", "Chaikin Money Flow", "Volume", "separate",
     "period = 20 [1..500]",
     "CMF", "0", ""),
    ("mfi", "Money Flow Index", "Volume", "separate",
     "period = 14 [1..500]",
     "MFI", "20, 80", "0..100"),
    ("chaikinosc", "Chaikin Oscillator", "Volume", "separate",
     "fast = 3 [1..500]; slow = 10 [1..500]",
     "Chaikin", "0", ""),
    ("pvt", "Price Volume Trend", "Volume", "separate",
     "",
     "PVT", "", ""),
    ("nvi", "Negative Volume Index", "Volume", "separate",
     "",
     "Negative Volume Index", "", ""),
    ("pvi", "Positive Volume Index", "Volume", "separate",
     "",
     "Positive Volume Index", "", ""),
    ("eom", "Ease of Movement", "Volume", "separate",
     "period = 14 [1..500]",
     "EOM", "0", ""),
    ("volumeroc", "Volume Rate of Change", "Volume", "separate",
     "period = 14 [1..500]",
     "Volume ROC", "0", ""),
    ("volumeosc", "Volume Oscillator", "Volume", "separate",
     "fast = 5 [1..500]; slow = 10 [1..500]",
     "Volume oscillator %", "0", ""),
    ("volume", "Volume", "Volume", "separate",
     "",
     "Volume (histogram)", "", ""),
    ("relativevolume", "Relative Volume", "Volume", "separate",
     "period = 20 [1..500]",
     "Relative volume", "1", ""),
    ("fractal", "Confirmed Williams Fractals", "Levels", "overlay",
     "",
     "High confirmation (dots), Low confirmation (dots)", "", ""),
    ("truerange", "True Range", "Volatility", "separate",
     "",
     "True range", "", ""),
    ("adr", "Average Daily Range", "Volatility", "separate",
     "period = 14 [1..500]",
     "ADR", "", ""),
    ("zscore", "Price Z-Score", "Statistics", "separate",
     "period = 20 [1..500]",
     "Z-score", "-2, 0, 2", ""),
    ("rsquared", "Linear Regression R-Squared", "Statistics", "separate",
     "period = 20 [2..500]",
     "R²", "", "0..1"),
    ("slope", "Linear Regression Slope", "Statistics", "separate",
     "period = 20 [2..500]",
     "Slope", "0", ""),
    ("stderr", "Standard Error Bands", "Channels", "overlay",
     "period = 20 [3..500]; multiplier = 2 [0.1..10]",
     "Upper, Regression, Lower", "", ""),
]

# Expressions per study, in document order: "def <name> = <expr>" and "series <label> = <expr>".
# Notation: [op, a, b] is an operation call, a bare word is an input, a def of the same study or
# a literal text, {p: x} is the value of parameter x, numbers stand as written.
FORMULAS = {
    "sma": """
        series Simple Moving Average = [sma, close, {p: period}]
    """,
    "ema": """
        series Exponential Moving Average = [ema, close, {p: period}]
    """,
    "wma": """
        series Weighted Moving Average = [wma, close, {p: period}]
    """,
    "bollinger": """
        def mid = [sma, close, {p: period}]
        def width = [mul, [std, close, {p: period}], {p: deviations}]
        series Upper = [add, mid, width]
        series Middle = mid
        series Lower = [sub, mid, width]
    """,
    "sar": """
        series SAR (dots) = [sar, {p: step}, {p: max}]
    """,
    "vwap": """
        series VWAP = [vwap, 0, 0]
    """,
    "ichimoku": """
        def tenkan = [div, [add, [high, high, {p: conversion}], [low, low, {p: conversion}]], 2]
        def kijun = [div, [add, [high, high, {p: base}], [low, low, {p: base}]], 2]
        series Tenkan = tenkan
        series Kijun = kijun
        series Span A = [lag, [div, [add, tenkan, kijun], 2], {p: base}]
        series Span B = [lag, [div, [add, [high, high, {p: spanB}], [low, low, {p: spanB}]], 2], {p: base}]
        series Chikou = [lag, close, [neg, {p: base}]]
    """,
    "rsi": """
        series RSI = [rsi, close, {p: period}]
    """,
    "macd": """
        def m = [sub, [ema, close, {p: fast}], [ema, close, {p: slow}]]
        def s = [ema, m, {p: signal}]
        series MACD = m
        series Signal = s
        series Histogram (histogram) = [sub, m, s]
    """,
    "stochastic": """
        def k = [sma, [mul, 100, [divideNeutral, [sub, close, [low, low, {p: kPeriod}]], [sub, [high, high, {p: kPeriod}], [low, low, {p: kPeriod}]], 0.5]], {p: kSmooth}]
        series %K = k
        series %D = [sma, k, {p: dPeriod}]
    """,
    "atr": """
        def tr = [tr]
        series ATR = [rma, tr, {p: period}]
    """,
    "adx": """
        def up = [sub, high, [lag, high, 1]]
        def down = [sub, [lag, low, 1], low]
        def tr = [tr]
        def plus = [mul, 100, [div, [rma, [if, [gt, up, down], [max, up, 0], 0], {p: period}], [rma, tr, {p: period}]]]
        def minus = [mul, 100, [div, [rma, [if, [gt, down, up], [max, down, 0], 0], {p: period}], [rma, tr, {p: period}]]]
        def dx = [mul, 100, [divideNeutral, [abs, [sub, plus, minus]], [add, plus, minus], 0]]
        series ADX = [rma, dx, {p: period}]
        series +DI = plus
        series -DI = minus
    """,
    "cci": """
        def typical = [div, [add, high, low, close], 3]
        series CCI = [divideNeutral, [sub, typical, [sma, typical, {p: period}]], [mul, 0.015, [mad, typical, {p: period}]], 0]
    """,
    "keltner": """
        def mid = [ema, close, {p: period}]
        def w = [mul, [rma, [tr], {p: atrPeriod}], {p: multiplier}]
        series Upper = [add, mid, w]
        series Middle = mid
        series Lower = [sub, mid, w]
    """,
    "donchian": """
        def hi = [high, high, {p: period}]
        def lo = [low, low, {p: period}]
        series Upper = hi
        series Middle = [div, [add, hi, lo], 2]
        series Lower = lo
    """,
    "envelopes": """
        def mid = [sma, close, {p: period}]
        series Upper = [mul, mid, [add, 1, [div, {p: percent}, 100]]]
        series Middle = mid
        series Lower = [mul, mid, [sub, 1, [div, {p: percent}, 100]]]
    """,
    "autofib": """
        series 0% = [autofib, {p: period}, 0]
        series 23.6% = [autofib, {p: period}, 0.236]
        series 38.2% = [autofib, {p: period}, 0.382]
        series 50.0% = [autofib, {p: period}, 0.5]
        series 61.8% = [autofib, {p: period}, 0.618]
        series 78.6% = [autofib, {p: period}, 0.786]
        series 100% = [autofib, {p: period}, 1]
    """,
    "stochrsi": """
        def r = [rsi, close, {p: rsiPeriod}]
        def k = [sma, [mul, 100, [divideNeutral, [sub, r, [low, r, {p: stochPeriod}]], [sub, [high, r, {p: stochPeriod}], [low, r, {p: stochPeriod}]], 0.5]], {p: kSmooth}]
        series %K = k
        series %D = [sma, k, {p: dPeriod}]
    """,
    "williams": """
        series %R = [mul, -100, [divideNeutral, [sub, [high, high, {p: period}], close], [sub, [high, high, {p: period}], [low, low, {p: period}]], 0.5]]
    """,
    "momentum": """
        series Momentum = [sub, close, [lag, close, {p: period}]]
    """,
    "ao": """
        series AO (histogram) = [sub, [sma, [div, [add, high, low], 2], {p: fast}], [sma, [div, [add, high, low], 2], {p: slow}]]
    """,
    "dema": """
        def e1 = [ema, close, {p: period}]
        def e2 = [ema, e1, {p: period}]
        def e3 = [ema, e2, {p: period}]
        series DEMA = [sub, [mul, 2, e1], e2]
    """,
    "tema": """
        def e1 = [ema, close, {p: period}]
        def e2 = [ema, e1, {p: period}]
        def e3 = [ema, e2, {p: period}]
        series TEMA = [add, [sub, [mul, 3, e1], [mul, 3, e2]], e3]
    """,
    "hma": """
        series HMA = [wma, [sub, [mul, 2, [wma, close, [floor, [div, {p: period}, 2]]]], [wma, close, {p: period}]], [floor, [sqrt, {p: period}]]]
    """,
    "rma": """
        series RMA = [rma, close, {p: period}]
    """,
    "trima": """
        series TRIMA = [sma, [sma, close, [ceil, [div, {p: period}, 2]]], [add, 1, [floor, [div, {p: period}, 2]]]]
    """,
    "vwma": """
        series VWMA = [div, [sum, [mul, close, volume], {p: period}], [sum, volume, {p: period}]]
    """,
    "kama": """
        series KAMA = [kama, {p: period}, {p: fast}, {p: slow}]
    """,
    "zlema": """
        series ZLEMA = [ema, [sub, [mul, 2, close], [lag, close, [floor, [div, [sub, {p: period}, 1], 2]]]], {p: period}]
    """,
    "t3": """
        def e1 = [ema, close, {p: period}]
        def e2 = [ema, e1, {p: period}]
        def e3 = [ema, e2, {p: period}]
        def e4 = [ema, e3, {p: period}]
        def e5 = [ema, e4, {p: period}]
        def e6 = [ema, e5, {p: period}]
        def v = {p: factor}
        def c1 = [neg, [pow, v, 3]]
        def c2 = [mul, 3, [add, [pow, v, 2], [pow, v, 3]]]
        def c3 = [neg, [add, [mul, 6, [pow, v, 2]], [mul, 3, v], [mul, 3, [pow, v, 3]]]]
        def c4 = [add, 1, [mul, 3, v], [pow, v, 3], [mul, 3, [pow, v, 2]]]
        series T3 = [add, [mul, c1, e6], [mul, c2, e5], [mul, c3, e4], [mul, c4, e3]]
    """,
    "alma": """
        series ALMA = [alma, close, {p: period}, {p: offset}, {p: sigma}]
    """,
    "mcginley": """
        series McGinley = [mcginley, close, {p: period}]
    """,
    "lsma": """
        series LSMA = [linreg, close, {p: period}]
    """,
    "supertrend": """
        series Supertrend = [supertrend, {p: period}, {p: multiplier}]
    """,
    "chandelier": """
        def a = [mul, [rma, [tr], {p: period}], {p: multiplier}]
        series Long exit = [sub, [high, high, {p: period}], a]
        series Short exit = [add, [low, low, {p: period}], a]
    """,
    "highlow": """
        series High MA = [sma, high, {p: period}]
        series Low MA = [sma, low, {p: period}]
    """,
    "pivot_classic": """
        series P = [pivot, classic, P]
        series R1 = [pivot, classic, R1]
        series R2 = [pivot, classic, R2]
        series R3 = [pivot, classic, R3]
        series S1 = [pivot, classic, S1]
        series S2 = [pivot, classic, S2]
        series S3 = [pivot, classic, S3]
    """,
    "pivot_fibonacci": """
        series P = [pivot, fibonacci, P]
        series R1 = [pivot, fibonacci, R1]
        series R2 = [pivot, fibonacci, R2]
        series R3 = [pivot, fibonacci, R3]
        series S1 = [pivot, fibonacci, S1]
        series S2 = [pivot, fibonacci, S2]
        series S3 = [pivot, fibonacci, S3]
    """,
    "pivot_camarilla": """
        series P = [pivot, camarilla, P]
        series R1 = [pivot, camarilla, R1]
        series R2 = [pivot, camarilla, R2]
        series R3 = [pivot, camarilla, R3]
        series S1 = [pivot, camarilla, S1]
        series S2 = [pivot, camarilla, S2]
        series S3 = [pivot, camarilla, S3]
    """,
    "pivot_woodie": """
        series P = [pivot, woodie, P]
        series R1 = [pivot, woodie, R1]
        series R2 = [pivot, woodie, R2]
        series R3 = [pivot, woodie, R3]
        series S1 = [pivot, woodie, S1]
        series S2 = [pivot, woodie, S2]
        series S3 = [pivot, woodie, S3]
    """,
    "anchoredvwap": """
        series Anchored VWAP = [anchoredvwap, {p: anchor}, 0]
    """,
    "vwapbands": """
        series Upper = [vwap, 0, {p: deviations}]
        series VWAP = [vwap, 0, 0]
        series Lower = [vwap, 0, [neg, {p: deviations}]]
    """,
    "stddev": """
        series Standard Deviation = [std, close, {p: period}]
    """,
    "variance": """
        series Variance = [variance, close, {p: period}]
    """,
    "historicalvol": """
        series HV % = [mul, 100, [sqrt, {p: annual}], [std, [log, [div, close, [lag, close, 1]]], {p: period}]]
    """,
    "natr": """
        series NATR % = [mul, 100, [div, [rma, [tr], {p: period}], close]]
    """,
    "bbwidth": """
        series Bandwidth % = [mul, 400, [div, [std, close, {p: period}], [sma, close, {p: period}]]]
    """,
    "bbpercentb": """
        series %B = [add, 0.5, [div, [sub, close, [sma, close, {p: period}]], [mul, 4, [std, close, {p: period}]]]]
    """,
    "donchianwidth": """
        series Width % = [mul, 100, [div, [sub, [high, high, {p: period}], [low, low, {p: period}]], [div, [add, [high, high, {p: period}], [low, low, {p: period}]], 2]]]
    """,
    "chaikinvol": """
        series Chaikin volatility = [roc, [ema, [sub, high, low], {p: period}], {p: change}]
    """,
    "ulcer": """
        series Ulcer = [sqrt, [sma, [pow, [mul, 100, [sub, [div, close, [high, close, {p: period}]], 1]], 2], {p: period}]]
    """,
    "mass": """
        def e = [ema, [sub, high, low], 9]
        series Mass = [sum, [div, e, [ema, e, 9]], {p: period}]
    """,
    "chop": """
        series CHOP = [mul, 100, [div, [log, [div, [sum, [tr], {p: period}], [sub, [high, high, {p: period}], [low, low, {p: period}]]]], [log, {p: period}]]]
    """,
    "efficiency": """
        series Efficiency = [divideNeutral, [abs, [sub, close, [lag, close, {p: period}]]], [sum, [abs, [sub, close, [lag, close, 1]]], {p: period}], 0]
    """,
    "roc": """
        series ROC % = [roc, close, {p: period}]
    """,
    "ppo": """
        def x = [mul, 100, [div, [sub, [ema, close, {p: fast}], [ema, close, {p: slow}]], [ema, close, {p: slow}]]]
        series PPO = x
        series Signal = [ema, x, {p: signal}]
    """,
    "aroon": """
        series Up = [aroon, high, {p: period}, 1]
        series Down = [aroon, low, {p: period}, -1]
    """,
    "aroonosc": """
        series Aroon oscillator = [sub, [aroon, high, {p: period}, 1], [aroon, low, {p: period}, -1]]
    """,
    "trix": """
        def e1 = [ema, close, {p: period}]
        def e2 = [ema, e1, {p: period}]
        def e3 = [ema, e2, {p: period}]
        series TRIX = [roc, e3, 1]
    """,
    "tsi": """
        def delta = [sub, close, [lag, close, 1]]
        series TSI = [mul, 100, [div, [ema, [ema, delta, {p: long}], {p: short}], [ema, [ema, [abs, delta], {p: long}], {p: short}]]]
    """,
    "dpo": """
        series DPO = [sub, [lag, close, [add, [floor, [div, {p: period}, 2]], 1]], [sma, close, {p: period}]]
    """,
    "cmo": """
        def delta = [sub, close, [lag, close, 1]]
        series CMO = [mul, 100, [divideNeutral, [sum, delta, {p: period}], [sum, [abs, delta], {p: period}], 0]]
    """,
    "ultimate": """
        def bp = [sub, close, [min, low, [lag, close, 1]]]
        def range = [sub, [max, high, [lag, close, 1]], [min, low, [lag, close, 1]]]
        series Ultimate = [mul, 14.285714285714286, [add, [mul, 4, [div, [sum, bp, 7], [sum, range, 7]]], [mul, 2, [div, [sum, bp, 14], [sum, range, 14]]], [mul, 1, [div, [sum, bp, 28], [sum, range, 28]]]]]
    """,
    "fisher": """
        series Fisher = [fisher, [div, [add, high, low], 2], {p: period}]
        series Trigger = [lag, [fisher, [div, [add, high, low], 2], {p: period}], 1]
    """,
    "coppock": """
        series Coppock = [wma, [add, [roc, close, 14], [roc, close, 11]], {p: period}]
    """,
    "kst": """
        series KST = [add, [mul, 1, [sma, [roc, close, 10], 10]], [mul, 2, [sma, [roc, close, 15], 10]], [mul, 3, [sma, [roc, close, 20], 10]], [mul, 4, [sma, [roc, close, 30], 15]]]
        series Signal = [sma, [add, [mul, 1, [sma, [roc, close, 10], 10]], [mul, 2, [sma, [roc, close, 15], 10]], [mul, 3, [sma, [roc, close, 20], 10]], [mul, 4, [sma, [roc, close, 30], 15]]], 9]
    """,
    "smi": """
        def mid = [div, [add, [high, high, {p: period}], [low, low, {p: period}]], 2]
        def num = [ema, [ema, [sub, close, mid], 3], 3]
        def den = [ema, [ema, [sub, [high, high, {p: period}], [low, low, {p: period}]], 3], 3]
        series SMI = [mul, 200, [div, num, den]]
    """,
    "connors": """
        series CRSI = [div, [add, [rsi, close, 3], [rsi, [streak, close], 2], [rank, [roc, close, 1], {p: period}]], 3]
    """,
    "vortex": """
        def den = [sum, [tr], {p: period}]
        series VI+ = [div, [sum, [abs, [sub, high, [lag, low, 1]]], {p: period}], den]
        series VI- = [div, [sum, [abs, [sub, low, [lag, high, 1]]], {p: period}], den]
    """,
    "demarker": """
        def up = [sma, [max, [sub, high, [lag, high, 1]], 0], {p: period}]
        def down = [sma, [max, [sub, [lag, low, 1], low], 0], {p: period}]
        series DeM = [divideNeutral, up, [add, up, down], 0.5]
    """,
    "elderray": """
        series Bull power = [sub, high, [ema, close, {p: period}]]
        series Bear power = [sub, low, [ema, close, {p: period}]]
    """,
    "force": """
        series Force = [ema, [mul, [sub, close, [lag, close, 1]], volume], {p: period}]
    """,
    "accelerator": """
        series AC (histogram) = [sub, [sub, [sma, [div, [add, high, low], 2], 5], [sma, [div, [add, high, low], 2], 34]], [sma, [sub, [sma, [div, [add, high, low], 2], 5], [sma, [div, [add, high, low], 2], 34]], 5]]
    """,
    "bop": """
        series BOP = [divideNeutral, [sub, close, open], [sub, high, low], 0]
    """,
    "rvi": """
        def co = [swma, [sub, close, open]]
        def hl = [swma, [sub, high, low]]
        def r = [div, [sma, co, {p: period}], [sma, hl, {p: period}]]
        series RVI = r
        series Signal = [swma, r]
    """,
    "stc": """
        def m = [sub, [ema, close, 23], [ema, close, 50]]
        def k = [ema, [mul, 100, [divideNeutral, [sub, m, [low, m, {p: period}]], [sub, [high, m, {p: period}], [low, m, {p: period}]], 0.5]], 3]
        series STC = [ema, [mul, 100, [divideNeutral, [sub, k, [low, k, {p: period}]], [sub, [high, k, {p: period}], [low, k, {p: period}]], 0.5]], 3]
    """,
    "trendintensity": """
        def d = [sub, close, [sma, close, [mul, {p: period}, 2]]]
        series TII = [mul, 100, [divideNeutral, [sum, [max, d, 0], {p: period}], [sum, [abs, d], {p: period}], 0.5]]
    """,
    "qstick": """
        series Qstick = [sma, [sub, close, open], {p: period}]
    """,
    "imi": """
        def d = [sub, close, open]
        series IMI = [mul, 100, [divideNeutral, [sum, [max, d, 0], {p: period}], [sum, [abs, d], {p: period}], 0.5]]
    """,
    "psychological": """
        series PSY = [mul, 100, [sma, [gt, [sub, close, [lag, close, 1]], 0], {p: period}]]
    """,
    "obv": """
        series OBV = [cum, [mul, [sign, [sub, close, [lag, close, 1]]], volume]]
    """,
    "adl": """
        series A/D = [cum, [mul, [divideNeutral, [sub, [mul, 2, close], high, low], [sub, high, low], 0], volume]]
    """,
    "cmf": """
        series CMF = [div, [sum, [mul, [divideNeutral, [sub, [mul, 2, close], high, low], [sub, high, low], 0], volume], {p: period}], [sum, volume, {p: period}]]
    """,
    "mfi": """
        def tp = [div, [add, high, low, close], 3]
        def flow = [mul, [div, [add, high, low, close], 3], volume]
        def pos = [sum, [if, [gt, tp, [lag, tp, 1]], flow, 0], {p: period}]
        def neg = [sum, [if, [lt, tp, [lag, tp, 1]], flow, 0], {p: period}]
        series MFI = [mul, 100, [divideNeutral, pos, [add, pos, neg], 0.5]]
    """,
    "chaikinosc": """
        series Chaikin = [sub, [ema, [cum, [mul, [divideNeutral, [sub, [mul, 2, close], high, low], [sub, high, low], 0], volume]], {p: fast}], [ema, [cum, [mul, [divideNeutral, [sub, [mul, 2, close], high, low], [sub, high, low], 0], volume]], {p: slow}]]
    """,
    "pvt": """
        series PVT = [cum, [mul, [div, [sub, close, [lag, close, 1]], [lag, close, 1]], volume]]
    """,
    "nvi": """
        series Negative Volume Index = [volumeindex, -1]
    """,
    "pvi": """
        series Positive Volume Index = [volumeindex, 1]
    """,
    "eom": """
        series EOM = [sma, [div, [mul, [sub, [div, [add, high, low], 2], [lag, [div, [add, high, low], 2], 1]], [sub, high, low]], volume], {p: period}]
    """,
    "volumeroc": """
        series Volume ROC = [roc, volume, {p: period}]
    """,
    "volumeosc": """
        series Volume oscillator % = [mul, 100, [div, [sub, [ema, volume, {p: fast}], [ema, volume, {p: slow}]], [ema, volume, {p: slow}]]]
    """,
    "volume": """
        series Volume (histogram) = volume
    """,
    "relativevolume": """
        series Relative volume = [div, volume, [sma, volume, {p: period}]]
    """,
    "fractal": """
        series High confirmation (dots) = [fractal, 1]
        series Low confirmation (dots) = [fractal, -1]
    """,
    "truerange": """
        series True range = [tr]
    """,
    "adr": """
        series ADR = [adr, {p: period}]
    """,
    "zscore": """
        series Z-score = [div, [sub, close, [sma, close, {p: period}]], [std, close, {p: period}]]
    """,
    "rsquared": """
        series R² = [rsquared, close, {p: period}]
    """,
    "slope": """
        series Slope = [slope, close, {p: period}]
    """,
    "stderr": """
        def reg = [linreg, close, {p: period}]
        def width = [mul, [stderr, close, {p: period}], {p: multiplier}]
        series Upper = [add, reg, width]
        series Regression = reg
        series Lower = [sub, reg, width]
    """,
}

VOLUME_TEXT = ("Uses supplied volume; FX feeds may supply tick counts, not exchange volume. "
               "Unavailable volume is not invented.")
PIVOT_TEXT = "Calculated from the previous completed UTC day. No current-day high/low look-ahead."

# Studies whose series run ahead of the newest bar: a lag forward lengthens its column by the
# shift instead of dropping the newest values (the displaced cloud spans).
RUNS_AHEAD = {"ichimoku"}

# Studies whose chart fills the gap between two of their series (indexes into the series).
CLOUDS = {"ichimoku": (2, 3)}

NOTES = {
    "vwap": "Resets at the UTC day boundary. " + VOLUME_TEXT,
    "ichimoku": ("Cloud spans are displaced forward; Chikou is displaced backward and is not a "
                 "historical trading signal."),
    "autofib": ("Recalculates the selected lookback swing as new bars arrive; not a backtestable "
                "historical signal."),
    "vwma": VOLUME_TEXT,
    "pivot_classic": PIVOT_TEXT,
    "pivot_fibonacci": PIVOT_TEXT,
    "pivot_camarilla": PIVOT_TEXT,
    "pivot_woodie": PIVOT_TEXT,
    "anchoredvwap": ("Starts at the first loaded bar at or after the chosen timestamp; zero uses all "
                     "loaded history. " + VOLUME_TEXT),
    "vwapbands": "Volume-weighted population deviation; UTC session reset. " + VOLUME_TEXT,
    "dpo": "Non-centered causal form; values remain on the calculation bar.",
    "force": VOLUME_TEXT,
    "obv": VOLUME_TEXT,
    "adl": VOLUME_TEXT,
    "cmf": VOLUME_TEXT,
    "mfi": VOLUME_TEXT,
    "chaikinosc": VOLUME_TEXT,
    "pvt": VOLUME_TEXT,
    "nvi": VOLUME_TEXT,
    "pvi": VOLUME_TEXT,
    "eom": VOLUME_TEXT,
    "volumeroc": VOLUME_TEXT,
    "volumeosc": VOLUME_TEXT,
    "volume": VOLUME_TEXT,
    "relativevolume": VOLUME_TEXT,
    "fractal": ("Marks the confirmation bar, two bars after the five-bar pivot. No retrospective "
                "signal placement."),
    "adr": "Mean range of the last completed UTC days, independent of chart interval.",
}

# Parameters whose label is not derived from the key.
LABELS = {
    "anchor": "Anchor timestamp (UTC milliseconds)",
    "annual": "Bars per year",
}

KINDS = ("histogram", "dots")
OUTPUT = pathlib.Path(__file__).resolve().parents[2] / "assets" / "studies.json"


def number(text):
    """A number as written: integers stay integers, so they are written without a point."""
    if re.fullmatch(r"-?\d+", text):
        return int(text)
    if re.fullmatch(r"-?\d+\.\d+", text):
        return float(text)
    raise ValueError("not a number: %r" % text)


TOKEN = re.compile(r"\s*(\[|\]|,|\{p:\s*[A-Za-z0-9_]+\}|[^\s\[\],{}]+)")


def expression(text):
    """Parses the bracket notation into the document's JSON form."""
    tokens = []
    pos = 0
    text = text.strip()
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            raise ValueError("cannot read expression at %d: %r" % (pos, text))
        tokens.append(m.group(1))
        pos = m.end()

    def parse(i):
        tok = tokens[i]
        if tok == "[":
            node = []
            i += 1
            while tokens[i] != "]":
                item, i = parse(i)
                node.append(item)
                if tokens[i] == ",":
                    i += 1
                elif tokens[i] != "]":
                    raise ValueError("expected , or ] in %r" % text)
            return node, i + 1
        if tok.startswith("{p:"):
            return {"p": tok[3:-1].strip()}, i + 1
        if tok in ("]", ","):
            raise ValueError("unexpected %r in %r" % (tok, text))
        try:
            return number(tok), i + 1
        except ValueError:
            return tok, i + 1

    node, end = parse(0)
    if end != len(tokens):
        raise ValueError("trailing text in %r" % text)
    return node


def label_and_kind(text):
    m = re.fullmatch(r"(.*) \((%s)\)" % "|".join(KINDS), text)
    return (m.group(1), m.group(2)) if m else (text, "line")


def parameter(text):
    m = re.fullmatch(r"([A-Za-z]+) = (\S+) \[(\S+)\.\.(\S+)\]", text.strip())
    if not m:
        raise ValueError("cannot read parameter %r" % text)
    key = m.group(1)
    value, low, high = (number(m.group(i)) for i in (2, 3, 4))
    if not low <= value <= high:
        raise ValueError("default out of bounds in %r" % text)
    label = LABELS.get(key, key[:1].upper() + key[1:].lower())
    return {"key": key, "label": label, "value": value, "min": low, "max": high}


def formulas(key):
    defs, series = {}, []
    for line in FORMULAS[key].strip().splitlines():
        head, _, body = line.strip().partition(" = ")
        what, _, name = head.partition(" ")
        if what == "def":
            if name in defs:
                raise ValueError("%s: def %s given twice" % (key, name))
            defs[name] = expression(body)
        elif what == "series":
            label, kind = label_and_kind(name)
            series.append({"label": label, "expr": expression(body), "kind": kind})
        else:
            raise ValueError("%s: cannot read %r" % (key, line))
    return defs, series


def entry(row):
    key, name, category, pane, params, labels, levels, span = row
    defs, series = formulas(key)
    listed = [label_and_kind(s.strip()) for s in labels.split(",")]
    if listed != [(s["label"], s["kind"]) for s in series]:
        raise ValueError("%s: series differ from the study table" % key)
    out = {
        "key": key,
        "name": name,
        "category": category,
        "pane": pane,
        "params": [parameter(p) for p in params.split(";")] if params else [],
        "defs": defs,
        "series": series,
    }
    if levels:
        out["levels"] = [number(x.strip()) for x in levels.split(",")]
    if span:
        low, high = (number(x) for x in span.split(".."))
        out["range"] = [low, high]
    if key in NOTES:
        out["note"] = NOTES[key]
        # Studies that read the bars' volume say so in their note.
        if NOTES[key].endswith(VOLUME_TEXT):
            out["volume"] = True
    if key in RUNS_AHEAD:
        out["runsAhead"] = True
    if key in CLOUDS:
        out["cloud"] = list(CLOUDS[key])
    return out


def document():
    keys = [row[0] for row in STUDIES]
    if (len(set(keys)) != len(keys) or set(keys) != set(FORMULAS) or not set(NOTES) <= set(keys)
            or not RUNS_AHEAD <= set(keys) or not set(CLOUDS) <= set(keys)):
        raise ValueError("study tables disagree on the keys")
    return {"version": 1, "sessionTimezone": "UTC", "indicators": [entry(row) for row in STUDIES]}


def render():
    return json.dumps(document(), indent=2, ensure_ascii=False) + "\n"


def main(argv):
    text = render()
    if "--check" in argv:
        current = OUTPUT.read_text(encoding="utf-8") if OUTPUT.exists() else ""
        if current != text:
            print("%s is out of date; run %s" % (OUTPUT, pathlib.Path(argv[0]).name))
            return 1
        return 0
    OUTPUT.parent.mkdir(parents=True, exist_ok=True)
    with open(OUTPUT, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
