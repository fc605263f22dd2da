# cmake -DINPUT=README.md -DOUTPUT=out.md -P TarnReadmeWithoutLinks.cmake: writes the Markdown
# text with every relative link ([text](path)) replaced by its text, said to be in the source
# tree. Links with a scheme (https:, mailto:) and links to a heading of the page (#...) stay.
file(READ ${INPUT} text)
string(REGEX REPLACE "\\[([^]]*)\\]\\(([^):#][^):]*)\\)" "\\1 (in the source tree)" text
  "${text}")
file(WRITE ${OUTPUT} "${text}")
