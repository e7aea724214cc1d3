# Copies the page folder SOURCE to DEST and puts, first in index.html's head, a script that
# calls http://127.0.0.1:PORT/first-script at once and /loaded at the load event.
file(REMOVE_RECURSE "${DEST}")
file(COPY "${SOURCE}/" DESTINATION "${DEST}")
file(READ "${DEST}/index.html" index)
set(mark "<script>(() => { const mark = (what) => fetch(\"http://127.0.0.1:${PORT}/\" + what, { mode: \"no-cors\" }).catch(() => {}); mark(\"first-script\"); addEventListener(\"load\", () => mark(\"loaded\")); })();</script>")
string(FIND "${index}" "<head>" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${SOURCE}/index.html has no <head>")
endif()
math(EXPR at "${at} + 6")
string(SUBSTRING "${index}" 0 ${at} before)
string(SUBSTRING "${index}" ${at} -1 after)
file(WRITE "${DEST}/index.html" "${before}${mark}${after}")
