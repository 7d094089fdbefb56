# Debian packages from one build (`make package`, which runs cpack in the build folder):
#
#   lanjie          the desktop program: its program folder /opt/lanjie (the program, the voice
#                   box simulator library it loads from beside itself, pictures, sounds, the
#                   simulator tools), the launcher /usr/bin/lanjie that runs a per-user copy of
#                   that folder (packaging/desktop/lanjie says why), a menu entry and an icon
#   lanjie-server   the department web service as a systemd service of its own account, with
#                   its configuration in /etc/lanjie-server, the database in /var/lib and a
#                   daily backup timer
#
# The install rules describe the installed system from its root, for the packages: they are not
# meant for `cmake --install` onto a live machine (install the packages instead).
# tests/packaging builds both packages and checks them (packaging/check-packages.sh).

include_guard(GLOBAL)
set(LANJIE_PACKAGING ON)
set(LANJIE_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

# The rules name the program's targets, so they are made once the top-level file has defined
# them all, wherever this file is included.
function(lanjie_packaging_install_rules)
    # ---- lanjie: the program folder --------------------------------------------------------------
    install(TARGETS lanjie RUNTIME DESTINATION opt/lanjie COMPONENT lanjie)
    # The simulator library is the default voice box on Linux (VoiceBoxLibrary::DefaultFileName),
    # and the tools drive it, the LED display link and the messaging gateway from outside.
    foreach(tool qnvsim lanjie-phone lanjie-chat lanjie-display)
        if(TARGET ${tool})
            install(TARGETS ${tool} RUNTIME DESTINATION opt/lanjie COMPONENT lanjie
                LIBRARY DESTINATION opt/lanjie COMPONENT lanjie)
        endif()
    endforeach()
    # The pictures and sounds the build copies beside the program.
    file(GLOB LANJIE_PACKAGED_ASSETS ${PROJECT_SOURCE_DIR}/assets/files/*)
    install(FILES ${LANJIE_PACKAGED_ASSETS} DESTINATION opt/lanjie COMPONENT lanjie)
    install(PROGRAMS ${LANJIE_PACKAGING_DIR}/desktop/lanjie DESTINATION usr/bin COMPONENT lanjie)
    install(FILES ${LANJIE_PACKAGING_DIR}/desktop/lanjie.desktop DESTINATION usr/share/applications
        COMPONENT lanjie)
    install(FILES ${LANJIE_PACKAGING_DIR}/desktop/lanjie.svg DESTINATION usr/share/icons/hicolor/scalable/apps
        COMPONENT lanjie)
    install(FILES ${LANJIE_PACKAGING_DIR}/desktop/lanjie.png DESTINATION usr/share/icons/hicolor/256x256/apps
        COMPONENT lanjie)

    # ---- lanjie-server: the service --------------------------------------------------------------
    install(TARGETS lanjie-server RUNTIME DESTINATION usr/bin COMPONENT server)
    install(PROGRAMS ${LANJIE_PACKAGING_DIR}/server/lanjie-server-backup DESTINATION usr/lib/lanjie-server
        COMPONENT server)
    install(FILES
        ${LANJIE_PACKAGING_DIR}/server/lanjie-server.service
        ${LANJIE_PACKAGING_DIR}/server/lanjie-server-backup.service
        ${LANJIE_PACKAGING_DIR}/server/lanjie-server-backup.timer
        DESTINATION lib/systemd/system COMPONENT server)
    # Root's and, once postinst gave it the group, the service account's: it may name a password file.
    install(FILES ${LANJIE_PACKAGING_DIR}/server/lanjie-server.conf DESTINATION etc/lanjie-server
        COMPONENT server PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
endfunction()
cmake_language(DEFER CALL lanjie_packaging_install_rules)

# ---- CPack -------------------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lanjie)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "岚捷平台 developers")
set(CPACK_PACKAGE_CONTACT "岚捷平台 developers <lanjie@localhost>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The paths above are absolute once installed.
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL lanjie server)
# A build with debug information is several times the size of the program.
set(CPACK_STRIP_FILES ON)
# The libraries the binaries link (Qt, libpq, SQLite, …) become Depends, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# xz compresses with every core.
set(CPACK_THREADS 0)

set(CPACK_DEBIAN_LANJIE_PACKAGE_NAME lanjie)
set(CPACK_DEBIAN_LANJIE_PACKAGE_SECTION x11)
# Chinese text needs a CJK font; the sounds play through Qt's GStreamer back end (MP3 and WAV).
set(CPACK_DEBIAN_LANJIE_PACKAGE_RECOMMENDS
    "fonts-wqy-microhei | fonts-noto-cjk, gstreamer1.0-plugins-good, gstreamer1.0-plugins-base")
set(CPACK_DEBIAN_LANJIE_PACKAGE_SUGGESTS "lanjie-server")
set(CPACK_DEBIAN_LANJIE_DESCRIPTION "岚捷平台 hospital logistics help desk (desktop program)
Work orders of a hospital's logistics department: calls from the wards arrive through a USB
voice box and become orders, which operators dispatch to technicians with a printed slip and
mark complete; every step is shared through the department web service (lanjie-server).
The program folder is /opt/lanjie; the launcher `lanjie` runs each user's own copy of it in
~/.local/share/lanjie, where settings, day files, recordings and logs are kept.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME lanjie-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION web)
# adduser makes the service's account; sqlite3 makes the backups; deb-systemd-helper and
# deb-systemd-invoke (init-system-helpers) enable and start the units.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser, sqlite3, init-system-helpers")
# pg_dump and pg_restore, for a database on PostgreSQL.
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "postgresql-client")
set(CPACK_DEBIAN_SERVER_DESCRIPTION "岚捷平台 department web service
The web service the 岚捷平台 workstations share their work orders through: login, order upload,
dispatch and completion reports, synchronisation, statistics, settlement, the consumables
catalogue and the technicians' phone page. Runs as the systemd service lanjie-server under its
own account, on a SQLite database in /var/lib/lanjie-server or on PostgreSQL, configured in
/etc/lanjie-server/lanjie-server.conf; lanjie-server-backup.timer backs the database up daily.")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${LANJIE_PACKAGING_DIR}/server/debian/postinst
    ${LANJIE_PACKAGING_DIR}/server/debian/prerm
    ${LANJIE_PACKAGING_DIR}/server/debian/postrm
    ${LANJIE_PACKAGING_DIR}/server/debian/conffiles)

include(CPack)
