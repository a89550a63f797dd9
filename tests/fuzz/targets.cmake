# The fuzz targets: one line each, blueform_fuzz(<name> <source>). The source
# defines LLVMFuzzerTestOneInput; seeds go in corpus/<name>/ (any file there).
# Every target links the library in CMakeLists.txt here (the stream reader and
# writer and the text form); a target that needs more of the toolkit (forms
# with the fake widget set, the icon decoder) adds those sources there.
blueform_fuzz(formtext_roundtrip FormTextRoundTrip.cpp)
blueform_fuzz(stream_dump StreamDump.cpp)
