# The sources of the crypto library on every platform (Windows adds its own code page 936
# converter), in one list for src/crypto and for the fuzz project, which builds them once
# more with its own compiler and sanitizers. A new crypto source is added here only.
set(TALVENOR_CRYPTO_SOURCES
  cp936.cpp
  hex_text.cpp
  md5.cpp
  record_codec.cpp
  record_opener.cpp
  rijndael.cpp
  rijndael_aesni.cpp
  scrambler.cpp
  wipe.cpp)
list(TRANSFORM TALVENOR_CRYPTO_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/../src/crypto/)
