# cmake -DINPUT=README.md -DOUTPUT=out.md -P TarnReadmeWithoutLinks.cmake: writes the Markdown
# text with every relative link ([text](path)) replaced by its text. Links with a scheme
# (https:, mailto:) and links to a heading of the same page (#...) stay.
file(READ ${INPUT} text)
string(REGEX REPLACE "\\[([^]]*)\\]\\(([^):#][^):]*)\\)" "\\1" text "${text}")
file(WRITE ${OUTPUT} "${text}")
