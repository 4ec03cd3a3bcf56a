"""The desktop's keyring read as any Secret Service client reads it."""

import base64
import json

import dbus

SERVICE = "org.freedesktop.secrets"
PROPERTIES = "org.freedesktop.DBus.Properties"


def _stored_items(bus):
    """Every item of every collection, as (item object, its properties)."""
    service = bus.get_object(SERVICE, "/org/freedesktop/secrets")
    for collection_path in service.Get("org.freedesktop.Secret.Service", "Collections",
                                       dbus_interface=PROPERTIES):
        collection = bus.get_object(SERVICE, collection_path)
        for item_path in collection.Get("org.freedesktop.Secret.Collection", "Items",
                                        dbus_interface=PROPERTIES):
            item = bus.get_object(SERVICE, item_path)
            yield item, item.GetAll("org.freedesktop.Secret.Item", dbus_interface=PROPERTIES)


def _names(vault_item, properties):
    return (vault_item in [str(v) for v in properties["Attributes"].values()]
            or str(properties["Label"]).endswith(vault_item))


def keyring_items(bus):
    """Every item of every collection: [{"label", "attributes", "secret"}]."""
    service = bus.get_object(SERVICE, "/org/freedesktop/secrets")
    secrets = dbus.Interface(service, "org.freedesktop.Secret.Service")
    _, session = secrets.OpenSession("plain", dbus.String("", variant_level=1))
    items = []
    for item, properties in _stored_items(bus):
        secret = item.GetSecret(session, dbus_interface="org.freedesktop.Secret.Item")
        items.append({
            "label": str(properties["Label"]),
            "attributes": {str(k): str(v) for k, v in properties["Attributes"].items()},
            "secret": bytes(secret[2]).decode("utf-8", "replace"),
        })
    return items


def vault_values(bus, vault_item):
    """The values inside the program's vault item (a JSON document, plain or in a prefixed
    base64url form), or None when there is no such item."""
    for item in keyring_items(bus):
        if vault_item in item["attributes"].values() or item["label"].endswith(vault_item):
            return _document_values(item["secret"])
    return None


def _document_values(text):
    text = text.strip()
    if not text.startswith("{"):
        encoded = text.split(":")[-1]
        text = base64.urlsafe_b64decode(encoded + "=" * (-len(encoded) % 4)).decode("utf-8")
    return json.loads(text).get("values", {})


def delete_vault(bus, vault_item):
    """Deletes the program's vault item from the keyring, as a keyring manager would; True when
    there was one."""
    deleted = False
    for item, properties in _stored_items(bus):
        if _names(vault_item, properties):
            item.Delete(dbus_interface="org.freedesktop.Secret.Item")
            deleted = True
    return deleted
