# The fuzz targets: one line each, blueform_fuzz(<name> <source>). The source
# defines LLVMFuzzerTestOneInput; seeds go in corpus/<name>/ (any file there).
# Every target links the library in CMakeLists.txt here (the stream reader and
# writer and the text form); a target that needs more of the toolkit (forms
# with the fake widget set, the icon decoder) adds those sources there.
blueform_fuzz(formtext_roundtrip FormTextRoundTrip.cpp)
blueform_fuzz(stream_dump StreamDump.cpp)
# The description through form creation: the rest of the core, the program's
# form and the fake widget set of the unit tests.
blueform_fuzz(description_form DescriptionForm.cpp)
if(TARGET description_form)
    target_sources(description_form PRIVATE ${BLUEFORM_CORE_SOURCES} ${top}/src/unit1.cpp
                   ${top}/tests/unit/FakeWidgetSet.cpp)
    target_include_directories(description_form PRIVATE ${top}/src ${top}/tests/unit)
endif()
