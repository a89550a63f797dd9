# Desktop integration on Linux: installed program, desktop entry and icon theme images.
