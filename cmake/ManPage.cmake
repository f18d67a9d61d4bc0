# Writes the manual page OUTPUT of the host command from the same text as
# its --help (INPUT), in no-fill mode so that it reads as the terminal does.
file(READ ${INPUT} text)
string(REPLACE "\\" "\\e" text "${text}")
string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" text "${text}")
file(WRITE ${OUTPUT} ".TH QUORVIN 1 \"\" \"Quorvin ${VERSION}\" \"User Commands\"\n.SH NAME\nquorvin \\- run the Quorvin compression libraries on files\n.SH SYNOPSIS\n.nf\n${text}.fi\n")
